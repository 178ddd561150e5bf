// The windows of the optimal parse. A window starts where the previous one
// ended; its provisional end grows with every match the parse takes, and
// the window closes once the parse runs past it (or past the hard limit).
#pragma once

#include <cstdint>

namespace tess {

constexpr uint32_t kWindowProvisionalSpan = 256;
constexpr uint32_t kWindowLimitSpan = 4096;
// Most tokens one window yields.
constexpr uint32_t kWindowTokenCapacity = 4104;

struct FalconWindow {
  uint32_t start;
  uint32_t end;    // provisional; grows
  uint32_t limit;  // processing stops once end exceeds it
};

// The window from s in a slice of n bytes: end s + span (256 unless the
// codec says otherwise) and limit s + 4096, each becoming n - 16 when it
// reaches n - 32.
inline FalconWindow OpenWindow(uint32_t s, uint32_t n, uint32_t span = kWindowProvisionalSpan) {
  FalconWindow w{s, s + span, s + kWindowLimitSpan};
  if (w.end >= n - 32) w.end = n - 16;
  if (w.limit >= n - 32) w.limit = n - 16;
  return w;
}

// A window whose end lies this close to the slice end is the slice's last.
inline bool IsLastWindow(uint32_t end, uint32_t n) { return end >= n - 18; }

}  // namespace tess
