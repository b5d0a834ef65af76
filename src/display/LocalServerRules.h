#pragma once
// The port of a session's local data server as the settings dialog shows
// and reads it: 0 ("auto") lets the system choose.

#include <cstdint>
#include <string>
#include <string_view>

namespace orb {

std::string LocalServerPortText(uint16_t port);
// "auto" is 0; a text that is no decimal number or lies outside 0..65535
// is 0 too.
uint16_t LocalServerPortFromText(std::string_view text);

}  // namespace orb
