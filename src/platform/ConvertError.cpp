#include "platform/ConvertError.h"

namespace orb {

namespace {
// A value of a damaged file may be megabytes long; the message shows its
// beginning.
constexpr size_t kMaxQuotedChars = 40;

}  // namespace

std::string NotAValidMessage(std::string_view text, std::string_view what) {
  std::string message = "'";
  if (text.size() > kMaxQuotedChars) {
    message += text.substr(0, kMaxQuotedChars);
    message += "...";
  } else {
    message += text;
  }
  message += "' is not a valid ";
  message += what;
  return message;
}

std::string NotAnIntegerMessage(std::string_view text) {
  return NotAValidMessage(text, "integer value");
}

std::string NotAFloatMessage(std::string_view text) {
  return NotAValidMessage(text, "floating point value");
}

}  // namespace orb
