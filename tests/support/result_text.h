#pragma once
// Results as tests compare them: "ok" or the error text, and the value of a result that must have
// one.
#include <gtest/gtest.h>

#include <expected>
#include <string>

namespace oxtaven::testing {

template <class T>
std::string outcome(const std::expected<T, std::string>& r) {
  return r ? std::string("ok") : r.error();
}

// The error text, empty for a success.
template <class T>
std::string error_text(const std::expected<T, std::string>& r) {
  return r ? std::string() : r.error();
}

// The value; a failed result fails the test and gives a value-initialised T.
template <class T>
T value_of(const std::expected<T, std::string>& r) {
  EXPECT_TRUE(r) << error_text(r);
  return r ? *r : T{};
}

}  // namespace oxtaven::testing
