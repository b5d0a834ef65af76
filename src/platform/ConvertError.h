#pragma once
// The error raised where a text must be a number (or a date) and is not.

#include <stdexcept>
#include <string>
#include <string_view>

namespace orb {

class EConvertError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// "'<text>' is not a valid integer value" / "... floating point value" /
// "... <what>"; a long text is cut to its first 40 characters and "...".
std::string NotAValidMessage(std::string_view text, std::string_view what);
std::string NotAnIntegerMessage(std::string_view text);
std::string NotAFloatMessage(std::string_view text);

}  // namespace orb
