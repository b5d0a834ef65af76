#pragma once
// Debug lines formatted with {fmt}, and only when the log writes them: the
// arguments are taken as they are and turned into text behind the check.

#include <fmt/format.h>

#include <cstdint>
#include <string_view>
#include <utility>

#include "debuglog/LogUnit.h"

namespace orb {

template <typename... Args>
void LogDebugFormat(int id, fmt::format_string<Args...> format, Args&&... args) {
  if (LogActive(id)) LogDebug(id, fmt::format(format, std::forward<Args>(args)...));
}

// "<what> <old> -> <new>": a value that changed.
template <typename T>
void LogChange(int id, std::string_view what, const T& oldValue, const T& newValue) {
  LogDebugFormat(id, "{} {} -> {}", what, oldValue, newValue);
}

// A value written as `Digits` upper-case hexadecimal digits.
struct THex {
  uint64_t Value;
  int Digits;
};

}  // namespace orb

template <>
struct fmt::formatter<orb::THex> {
  constexpr auto parse(format_parse_context& context) { return context.begin(); }
  auto format(const orb::THex& hex, format_context& context) const {
    return fmt::format_to(context.out(), "{:0{}X}", hex.Value, hex.Digits);
  }
};
