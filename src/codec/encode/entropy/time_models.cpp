/*
 * Models the decode time of each array kind as a linear function of its sizes, evaluated once for
 * each of the four coefficient rows and merged by MeanOfFour; each public function only picks its
 * table and passes its inputs in column order.
 */
#include "codec/encode/entropy/time_models.h"

namespace tess {
namespace {

// One row per machine: constant, then the coefficient of each input in order.
constexpr float kHuffman3Rows[4][3] = {
    {1880.931f, 3.243f, 10.96f},
    {2219.653f, 2.993f, 24.622f},
    {2889.858f, 2.468f, 21.296f},
    {2029.866f, 2.699f, 8.459f},
};
constexpr float kHuffman6Rows[4][3] = {
    {2029.917f, 2.436f, 10.792f},
    {2540.026f, 2.087f, 20.994f},
    {3227.433f, 2.501f, 18.925f},
    {2084.978f, 1.875f, 8.951f},
};
constexpr float kFillRows[4][2] = {
    {28.0f, 0.125f},
    {53.0f, 0.171f},
    {58.0f, 0.256f},
    {29.0f, 0.083f},
};
constexpr float kRleRows[4][2] = {
    {284.97f, 0.172f},
    {326.121f, 0.282f},
    {388.669f, 0.377f},
    {274.267f, 0.161f},
};
constexpr float kTansRows[4][4] = {
    {642.078f, 3.175f, 52.016f, 1.895f},
    {1073.963f, 2.963f, 77.065f, 1.695f},
    {1313.768f, 3.951f, 78.93f, 4.139f},
    {705.924f, 2.324f, 49.328f, 1.423f},
};
// Unlike the other tables these rows have no constant: the first column scales the interval count
// and the second the byte count.
constexpr float kMultiArrayRows[4][2] = {
    {46.245f, 0.125f},
    {76.846f, 0.322f},
    {45.477f, 0.215f},
    {41.626f, 0.077f},
};

float Row(const float (&c)[2], float n) { return c[0] + c[1] * n; }
float Row(const float (&c)[3], float n, float s) { return (c[0] + c[1] * n) + c[2] * s; }
// Terms are added constant first, then in input order, so each float sum is always formed in the
// same order.
float Row(const float (&c)[4], float n, float s, float l) { return ((c[0] + c[1] * n) + c[2] * s) + c[3] * l; }

// Passes the same inputs to each of the four rows; the row width selects the matching Row
// overload, so a table and its number of inputs must agree at compile time.
template <typename... In>
float Mean(const auto& rows, In... in) {
  return MeanOfFour(Row(rows[0], in...), Row(rows[1], in...), Row(rows[2], in...), Row(rows[3], in...));
}

}  // namespace

float TimeMultiArray(int32_t intervals, int32_t n) {
  const float m = float(intervals), b = float(n);
  const auto row = [&](const float (&c)[2]) { return c[0] * m + c[1] * b; };
  return MeanOfFour(row(kMultiArrayRows[0]), row(kMultiArrayRows[1]), row(kMultiArrayRows[2]),
                    row(kMultiArrayRows[3]));
}
float TimeHuffman3(int32_t n, int32_t s) { return Mean(kHuffman3Rows, float(n), float(s)); }
float TimeHuffman6(int32_t n, int32_t s) { return Mean(kHuffman6Rows, float(n), float(s)); }
float TimeFill(int32_t n) { return Mean(kFillRows, float(n)); }
// For n = 1000 the first row gives 284.97 + 0.172 x 1000 = 456.97, the second 326.121 + 282 =
// 608.121.
float TimeRle(int32_t n) { return Mean(kRleRows, float(n)); }
// The table size enters as a third input with its own coefficient, after the byte count n and the
// symbol count s.
float TimeTans(int32_t n, int32_t s, int32_t table_size) {
  return Mean(kTansRows, float(n), float(s), float(table_size));
}

}  // namespace tess
