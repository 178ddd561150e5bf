// The front end's way of reporting failure: every operation returns either a
// value or a failure message. Messages travel unchanged to the single
// "FAIL: " line of the command line.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace tessary {

struct Failure {
  std::string message;
};

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  Result(Failure failure) : v_(std::in_place_index<1>, std::move(failure)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T& operator*() & { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  const std::string& error() const { return std::get<1>(v_).message; }
  Failure failure() && { return std::get<1>(std::move(v_)); }

 private:
  std::variant<T, Failure> v_;
};

// Success without a value.
using Status = Result<std::monostate>;
inline Status Ok() { return std::monostate{}; }

}  // namespace tessary
