/*
 * Maps the local server port between settings text and a number, using "auto" for 0 in both
 * directions.
 */
#include "display/LocalServerRules.h"

#include "platform/NumberFormat.h"

namespace orb {

namespace {
constexpr std::string_view kAuto = "auto";
}

std::string LocalServerPortText(uint16_t port) { return port == 0 ? std::string(kAuto) : IntToText(port); }

uint16_t LocalServerPortFromText(std::string_view text) {
  int32_t port = 0;
  // Unparsable or out-of-range text gives 0, the same as "auto".
  if (text == kAuto || !TryTextToInt32(text, port) || port < 0 || port > 65535) return 0;
  return static_cast<uint16_t>(port);
}

}  // namespace orb
