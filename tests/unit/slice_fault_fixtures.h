// Valid Falcon, Kestrel and Condor slices whose last tokens end right at
// the slice end: each decoder's failure cases alter them, and the tests
// shared by the three decoders truncate and corrupt them.
#pragma once

#include <cstddef>

#include "support/condor_writer.h"
#include "support/falcon_writer.h"
#include "support/kestrel_writer.h"

namespace tess_test {

// A valid slice (scaled offsets, so that any distance can be written) whose
// last tokens end right at the slice end; the failure cases alter it.
struct FalconFaultFixture {
  Bytes prefix = RandomBytes(0x100, 11);
  Bytes out = prefix;
  FalconSlice slice;
  FalconFaultFixture() {
    FalconSliceBuilder b(out, 1000, 0, 1);
    // Length codes 255 3 255 2 57 255 with long lengths 42 28 28.
    b.New(RandomBytes(2, 1), 5, 16)          // token 0, offset 0
        .Recent(RandomBytes(300, 2), 20, 0)  // token 1, length codes 0 (long 0) and 1
        .New({}, 300, 40)                    // token 2, length code 2 (long 1), offset 1
        .Recent(RandomBytes(5, 3), 4, 1)     // token 3, length code 3
        .Recent(RandomBytes(60, 4), 300, 0)  // token 4, length codes 4 and 5 (long 2)
        .Recent(RandomBytes(2, 5), 2, 0);    // token 5, ends at the slice end
    slice = b.Finish({});
  }
};

// A valid slice of 0x10200 bytes (two halves), each half ending with a
// match right at its end, that the failure cases alter.
struct KestrelFaultFixture {
  Bytes prefix = RandomBytes(0x100, 11);
  Bytes out = prefix;
  KestrelSlice slice;
  KestrelFaultFixture() {
    KestrelSliceBuilder b(out, 0x10200, 0);
    b.Short(RandomBytes(2, 1), 9, 16)        // token 0
        .LongLiterals(RandomBytes(70, 2))    // token 1, length 0
        .Far(10, 0x40)                       // token 2
        .Far(0x10000 - 91 - 80, 0x80, true)  // token 3, lengths 1-3
        .LongLiterals(RandomBytes(70, 3))    // token 4, length 4
        .Far(10, 0x20);                      // token 5, ends at the half end
    b.EndHalf({});
    b.Far(30, 0x100)                                     // token 6, length 5
        .LongNear(95, 40)                                // token 7, length 6
        .LongLiterals(RandomBytes(0x200 - 125 - 12, 5))  // token 8, lengths 7-9
        .Short({}, 12);                                  // token 9, ends at the slice end
    slice = b.Finish({});
  }
};

// A valid mode-3 slice with eight token streams whose last token ends right
// at the slice end, having used every length; the failure cases alter it.
struct CondorFaultFixture {
  Bytes prefix = RandomBytes(0x100, 11);
  Bytes out = prefix;
  CondorSlice slice;
  CondorFaultFixture() {
    CondorSliceBuilder b(out, 1000, 3, true, 1);
    b.New(RandomBytes(2, 1), 5, 16)
        .Recent(RandomBytes(300, 2), 20, 0)
        .New({}, 300, 40)
        .Recent(RandomBytes(5, 3), 4, 1)
        .Recent(RandomBytes(60, 4), 290, 0)  // ends 14 bytes before the slice end
        .Recent(RandomBytes(2, 5), 6, 0)
        .Recent(RandomBytes(2, 6), 4, 0);  // ends at the slice end
    slice = b.Finish({});
  }
};

}  // namespace tess_test
