// Huffman arrays: the three code-length forms, the canonical table, the
// three- and six-stream layouts and every rule that makes them invalid.
#include <gtest/gtest.h>

#include <memory>

#include "codec/decode/entropy/huffman_decoder.h"
#include "support/array_decode.h"
#include "support/array_writer.h"

namespace tess_test {
namespace {

// Decodes a Huffman payload straight into an output of exactly out_size
// bytes, the payload in a block of exactly its size.
std::pair<int32_t, Bytes> DecodeHuffman(const Bytes& payload, size_t out_size, int groups) {
  std::unique_ptr<uint8_t[]> src(new uint8_t[payload.size()]);
  std::copy(payload.begin(), payload.end(), src.get());
  std::unique_ptr<uint8_t[]> out(new uint8_t[out_size + 1]);
  int32_t r = tess::DecodeHuffmanArray(src.get(), src.get() + payload.size(), out.get(), out.get() + out_size, groups);
  return {r, Bytes(out.get(), out.get() + out_size)};
}

int32_t Size(const Bytes& b) { return int32_t(b.size()); }

CodeLengths Lengths(std::initializer_list<std::pair<uint8_t, uint8_t>> symbols) {
  CodeLengths l{};
  for (auto [s, len] : symbols) l[s] = len;
  return l;
}

// ---------------------------------------------------------------------------
// Decoding.

TEST(HuffmanArray, RoundTripsEveryFormAndLayoutAtEverySize) {
  // Small sizes exercise the careful tail alone, the larger ones the fast
  // loop (fifteen bytes per iteration) and the hand-over to the tail at every
  // output position mod 15. From 16 KiB on, text decodes two codes per
  // lookup (up to 30 bytes per stream and iteration), with one output
  // pointer per stream and a tail per stream.
  std::vector<size_t> sizes;
  for (size_t n = 2; n <= 70; ++n) sizes.push_back(n);
  for (size_t n = 1000; n < 1024; ++n) sizes.push_back(n);
  for (size_t n = 16384; n < 16384 + 30; ++n) sizes.push_back(n);
  for (size_t n : {65536 + 7, 0x20000}) sizes.push_back(n);
  for (LengthForm form : {LengthForm::kA, LengthForm::kB, LengthForm::kC}) {
    for (int groups : {1, 2}) {
      for (size_t n : sizes) {
        // Each six-stream region holds its size and at least 2 more bytes:
        // the second half needs 2 symbols.
        if (groups == 2 && n < 4) continue;
        SCOPED_TRACE(testing::Message() << "form " << int(form) << " groups " << groups << " size " << n);
        const Bytes data = TextLike(n, uint32_t(n));
        const Bytes payload = HuffmanPayload(data, form, groups);
        auto [r, out] = DecodeHuffman(payload, data.size(), groups);
        ASSERT_EQ(r, Size(payload));
        ASSERT_EQ(out, data);
      }
    }
  }
}

TEST(HuffmanArray, RoundTripsLongCodesAndAllByteValues) {
  // Skewed bytes over all 256 values: codes from 1 or 2 up to 11 bits, and
  // forms B and C listing every value.
  Bytes data = RandomBytes(50000, 3);
  for (size_t i = 0; i < data.size(); ++i)
    if (i % 16) data[i] = uint8_t(data[i] & 3);
  const CodeLengths lengths = HuffmanLengthsFor(data);
  EXPECT_EQ(*std::max_element(lengths.begin(), lengths.end()), 11);
  for (LengthForm form : {LengthForm::kB, LengthForm::kC}) {
    for (int groups : {1, 2}) {
      SCOPED_TRACE(testing::Message() << "form " << int(form) << " groups " << groups);
      const Bytes payload = HuffmanPayload(data, lengths, form, groups);
      auto [r, out] = DecodeHuffman(payload, data.size(), groups);
      EXPECT_EQ(r, Size(payload));
      EXPECT_EQ(out, data);
    }
  }
}

TEST(HuffmanArray, RoundTripsStreamsOfVeryDifferentCodeLengths) {
  // Data with a period of three bytes: one of the three streams of a group
  // carries a single frequent byte (a code of two bits), the others sixteen
  // values (codes of four or five bits), so that one stream decodes three
  // codes per lookup where the others decode two, and runs ahead of them.
  for (int fast : {0, 1, 2}) {
    for (size_t n : {size_t(0x20000), size_t(100000 + 1)}) {
      Bytes data = RandomBytes(n, uint32_t(11 + fast));
      for (size_t i = 0; i < n; ++i) data[i] = i % 3 == size_t(fast) ? 'e' : uint8_t(data[i] % 16 + 'A');
      for (int groups : {1, 2}) {
        SCOPED_TRACE(testing::Message() << "fast stream " << fast << " size " << n << " groups " << groups);
        const Bytes payload = HuffmanPayload(data, LengthForm::kC, groups);
        auto [r, out] = DecodeHuffman(payload, data.size(), groups);
        EXPECT_EQ(r, Size(payload));
        EXPECT_EQ(out, data);
      }
    }
  }
}

TEST(HuffmanArray, TwoLengthOneCodesInStreamOrder) {
  // Form A: 'b' then 'a', both of length 1, so bit 0 is 'b' (the first
  // listed). Seven output bytes: stream 1 gives bytes 0, 3, 6, stream 2
  // bytes 1, 4 and stream 3 bytes 2, 5; each stream is read from bit 0.
  //   header  00 00000010 000 01100010 01100001 (+ 3 pad bits)
  //   stream 1 = 0b101 (a b a), stream 3 = 0b01 (a b), stream 2 = 0b10 (b a)
  const Bytes payload = {0x00, 0x83, 0x13, 0x08, 0x01, 0x00, 0x05, 0x01, 0x02};
  auto [r, out] = DecodeHuffman(payload, 7, 1);
  EXPECT_EQ(r, 9);
  EXPECT_EQ(std::string(out.begin(), out.end()), "abababa");
}

TEST(HuffmanArray, SingleSymbolFillsTheOutput) {
  for (LengthForm form : {LengthForm::kA, LengthForm::kC}) {
    const Bytes payload = HuffmanPayload(Bytes(1000, 0x41), form, 1);
    auto [r, out] = DecodeHuffman(payload, 1000, 1);
    EXPECT_EQ(r, Size(payload));
    EXPECT_EQ(out, Bytes(1000, 0x41));
    // The payload must end right behind the header.
    EXPECT_EQ(DecodeHuffman(Concat({payload, Bytes{0}}), 1000, 1).first, -1);
    EXPECT_EQ(DecodeHuffman(Bytes(payload.begin(), payload.end() - 1), 1000, 1).first, -1);
  }
  // The one-symbol array that the encoder writes for a fill: 00 40|(b>>2) b<<6.
  EXPECT_EQ(DecodeHuffman({0x00, 0x40 | (0xC5 >> 2), uint8_t(0xC5 << 6)}, 9, 1).second, Bytes(9, 0xC5));
}

TEST(HuffmanArray, FormBListsEveryValueInOneRun) {
  // k = 0, first flag 1, one run of 256 symbols, all of length 8.
  CodeLengths lengths;
  lengths.fill(8);
  MsbBitWriter w;
  WriteHuffmanFormB(w, lengths, 0);
  const Bytes header = w.Finish();
  // 0 1, k = 00, flag 1, the gamma number 257 in 16 bits (7 zeros and
  // 100000001), then a 1 bit per symbol: every delta is 0.
  EXPECT_EQ(header[0], 0x48);
  EXPECT_EQ(header[1], 0x08);
  EXPECT_EQ(header[2], 0x0F);
  Bytes data(256);
  for (int i = 0; i < 256; ++i) data[i] = uint8_t(255 - i);
  const Bytes payload = Concat({header, HuffmanStreams(data, CanonicalCodes(lengths), 1)});
  auto [r, out] = DecodeHuffman(payload, data.size(), 1);
  EXPECT_EQ(r, Size(payload));
  EXPECT_EQ(out, data);
}

TEST(HuffmanArray, SixStreamsSplitOddOutputsWithTheLargerHalfFirst) {
  const Bytes data = {'a', 'b', 'c', 'a', 'a', 'c', 'b'};
  const CodeLengths lengths = Lengths({{'a', 1}, {'b', 2}, {'c', 2}});
  const HuffmanCodes codes = CanonicalCodes(lengths);
  MsbBitWriter w;
  WriteHuffmanFormA(w, {{'a', 1}, {'b', 2}, {'c', 2}});
  auto payload_for = [&](size_t first_half) {
    const Bytes g1 = HuffmanGroup(data.data(), first_half, codes);
    const Bytes g2 = HuffmanGroup(data.data() + first_half, data.size() - first_half, codes);
    return Concat({w.Finish(), Bytes{uint8_t(g1.size()), 0, 0}, g1, g2});
  };
  auto [r, out] = DecodeHuffman(payload_for(4), 7, 2);
  EXPECT_EQ(r, Size(payload_for(4)));
  EXPECT_EQ(out, data);
  // Halves of 3 and 4 are read as 4 and 3: not the same bytes.
  EXPECT_NE(DecodeHuffman(payload_for(3), 7, 2).second, data);
}

// ---------------------------------------------------------------------------
// Invalid headers.

struct Bits {
  MsbBitWriter w;
  Bits& Put(uint32_t v, int n) {
    w.Write(v, n);
    return *this;
  }
  Bits& Unary(uint32_t zeros) {
    w.WriteUnary(zeros);
    return *this;
  }
  Bytes Done() const { return w.Finish(); }
};

TEST(HuffmanArray, RejectsInvalidCodeLengthHeaders) {
  // Coded data that would decode 8 bytes with any complete code, so that
  // only the header decides.
  const Bytes data = {0x02, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  // Form C bits for present values {253, 254, 255} with lengths 1, 2, 2:
  // deltas from avg 30 give v = 13, 7, 5 (k = 0); run count 1 in 2 bits;
  // the start 253 is prefix 6 and value 126 in 7 bits.
  auto form_c = [](uint32_t n_minus_1, uint32_t count_bits, int count_width, std::vector<uint32_t> unary,
                   uint32_t start_value) {
    Bits b;
    b.Put(2, 2).Put(0, 2).Put(n_minus_1, 8).Put(count_bits, count_width);
    for (uint32_t u : unary) b.Unary(u);
    b.Put(start_value, 7);
    return b.Done();
  };
  const Bytes form_c_valid = form_c(2, 1, 2, {13, 7, 5, 6}, 126);
  const Bytes control =
      Concat({form_c_valid, HuffmanStreams({253, 254, 255, 253, 253, 255, 254, 253},
                                           CanonicalCodes(Lengths({{253, 1}, {254, 2}, {255, 2}})), 1)});
  ASSERT_EQ(DecodeHuffman(control, 8, 1).first, Size(control));

  struct Case {
    const char* name;
    Bytes header;
    bool alone = false;  // no coded data behind the header
  } cases[] = {
      {"prefix 1 1", Bits().Put(3, 2).Put(0, 30).Done()},
      {"form A with no symbols", Bits().Put(0, 2).Put(0, 8).Done()},
      {"form A width 5", Bits().Put(0, 2).Put(2, 8).Put(5, 3).Put('a', 8).Put(0, 5).Put('b', 8).Put(0, 5).Done()},
      {"form A length 12", Bits().Put(0, 2).Put(2, 8).Put(4, 3).Put('a', 8).Put(0, 4).Put('b', 8).Put(11, 4).Done()},
      {"form A, three codes of length 1",
       Bits().Put(0, 2).Put(3, 8).Put(0, 3).Put('a', 8).Put('b', 8).Put('c', 8).Done()},
      {"form A, lengths 1 and 2",
       Bits().Put(0, 2).Put(2, 8).Put(1, 3).Put('a', 8).Put(0, 1).Put('b', 8).Put(1, 1).Done()},
      {"form B gamma with 8 zeros", Bits().Put(1, 2).Put(0, 2).Put(0, 1).Put(0, 8).Put(0xFF, 8).Done()},
      {"form B run past 256", Bits().Put(1, 2).Put(0, 2).Put(1, 1).Put(258, 16).Done()},
      {"form B gap past 256", Bits().Put(1, 2).Put(0, 2).Put(0, 1).Put(258, 16).Done()},
      // run of 1 symbol (gamma 2), its delta 0 (length 8), then a gap to 256
      {"form B with one symbol", Bits().Put(1, 2).Put(0, 2).Put(1, 1).Put(2, 2).Unary(0).Put(256, 16).Done()},
      // length 12: delta +4 from 8, zig-zag 8
      {"form B length 12", Bits().Put(1, 2).Put(0, 2).Put(1, 1).Put(3, 2).Unary(8).Unary(0).Put(255, 16).Done()},
      {"form C last run past 256", form_c(2, 1, 2, {13, 7, 5, 6}, 127)},
      {"form C run prefix 9",
       Bits().Put(2, 2).Put(0, 2).Put(2, 8).Put(4, 3).Unary(13).Unary(7).Unary(5).Unary(9).Unary(0).Put(0, 30).Done()},
      {"form C length 0", form_c(2, 1, 2, {15, 7, 5, 6}, 126)},
      {"form C unary numbers past the end", Bits().Put(2, 2).Put(0, 2).Put(2, 8).Put(1, 2).Put(0, 2).Done(), true},
      {"form C incomplete code", form_c(2, 1, 2, {13, 7, 6, 6}, 126)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DecodeHuffman(c.alone ? c.header : Concat({c.header, data}), 8, 1).first, -1);
  }
}

// ---------------------------------------------------------------------------
// Invalid stream layouts.

TEST(HuffmanArray, RejectsStreamsThatDoNotFitOrMeetExactly) {
  // 3000 bytes decode one code per lookup, 30000 bytes of text two.
  for (size_t n : {size_t(3000), size_t(30000)}) {
    SCOPED_TRACE(n);
    const Bytes data = TextLike(n, 9);
    const CodeLengths lengths = HuffmanLengthsFor(data);
    MsbBitWriter w;
    WriteHuffmanFormC(w, lengths);
    const Bytes header = w.Finish();
    const Bytes group = HuffmanStreams(data, CanonicalCodes(lengths), 1);
    const Bytes six = HuffmanStreams(data, CanonicalCodes(lengths), 2);
    ASSERT_EQ(DecodeHuffman(Concat({header, group}), data.size(), 1).second, data);
    ASSERT_EQ(DecodeHuffman(Concat({header, six}), data.size(), 2).second, data);

    auto with_le = [](Bytes b, size_t at, uint32_t v, int bytes) {
      for (int i = 0; i < bytes; ++i) b[at + i] = uint8_t(v >> (8 * i));
      return b;
    };
    const uint32_t a = group[0] | group[1] << 8;
    const uint32_t b = six[0] | six[1] << 8 | six[2] << 16;
    struct Case {
      const char* name;
      Bytes coded;
      int groups;
    } cases[] = {
        {"a byte more behind the streams", Concat({group, Bytes{0}}), 1},
        {"a byte less", Bytes(group.begin(), group.end() - 1), 1},
        {"stream 1 a byte longer", with_le(group, 0, a + 1, 2), 1},
        {"stream 1 a byte shorter", with_le(group, 0, a - 1, 2), 1},
        {"stream 1 beyond the region", with_le(group, 0, uint32_t(group.size() - 1), 2), 1},
        {"region below 3 bytes", {0x00, 0x00}, 1},
        {"six streams: a byte more", Concat({six, Bytes{0}}), 2},
        {"six streams: first region a byte longer", with_le(six, 0, b + 1, 3), 2},
        {"six streams: first region beyond the data", with_le(six, 0, uint32_t(six.size() - 2), 3), 2},
        {"six streams: first region of 3 bytes", with_le(six, 0, 3, 3), 2},
        {"six streams: second region of 3 bytes", with_le(six, 0, uint32_t(six.size() - 6), 3), 2},
        {"six streams: data below 6 bytes", {0x00, 0x00, 0x00, 0x00, 0x00}, 2},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      EXPECT_EQ(DecodeHuffman(Concat({header, c.coded}), data.size(), c.groups).first, -1);
    }
  }
}

TEST(HuffmanArray, DecodesThroughByteArrayHeaders) {
  const Bytes data = TextLike(20000, 4);
  for (auto [type, groups] : {std::pair{kArrayHuffman3, 1}, std::pair{kArrayHuffman6, 2}}) {
    const Bytes array = CodedArray(type, data.size(), HuffmanPayload(data, LengthForm::kC, groups));
    ArrayResult r = DecodeArray(array, data.size());
    EXPECT_EQ(r.used, Size(array));
    EXPECT_EQ(r.out, data);
    EXPECT_EQ(DecodeArrayIntoScratch(array, data.size()).out, data);
  }
}

}  // namespace
}  // namespace tess_test
