// Decode-time models of the byte-array forms.
//
// Each form is priced in bytes plus its estimated decode time multiplied by
// `speed_tradeoff`. A model is four linear rows, fitted on four different
// machines, in the array length n, the number s of distinct byte values and,
// for tANS, the table size L; the estimate is their mean. Everything is
// single precision and evaluated exactly as written: a row is
// ((c0 + c1 n) + c2 s), the mean (((A + B) + C) + D) x 0.25.
#pragma once

#include <cstdint>

namespace tess {

inline float MeanOfFour(float a, float b, float c, float d) { return (((a + b) + c) + d) * 0.25f; }

float TimeHuffman3(int32_t n, int32_t s);
float TimeHuffman6(int32_t n, int32_t s);
float TimeFill(int32_t n);
float TimeRle(int32_t n);
float TimeTans(int32_t n, int32_t s, int32_t table_size);
// A multi-array of `intervals` intervals and n output bytes (no constant
// term: its source arrays are priced on their own).
float TimeMultiArray(int32_t intervals, int32_t n);

}  // namespace tess
