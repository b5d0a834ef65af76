#pragma once
// The service commands that read and write a counter's configuration. Every
// command starts with 0x85; the second byte selects the function.

#include <cstdint>
#include <string>
#include <string_view>

namespace orb {

// 0x85 'B' 0x01: the connected-user block (16 bytes back).
std::string ReadUserBlockCommand();
// 0x85 0x40, the block address big-endian and the length (76 or 80).
std::string ReadColdFireBlockCommand(size_t length);
// 0x85 '"' + the block.
std::string WriteColdFireBlockCommand(std::string_view block);
// 0x85 'E' 'i' nr / 0x85 'E' 's' nr.
std::string ReadESPIntegerCommand(int number);
std::string ReadESPStringCommand(int number);
// 0x85 '%' 'i' nr + the value little-endian / 0x85 '%' 's' nr + the text.
std::string WriteESPIntegerCommand(int number, uint32_t value);
std::string WriteESPStringCommand(int number, std::string_view text);
// 0x85 0x12 + the 8-byte login block.
std::string LoginCommand(std::string_view loginBlock);
// 0x85 'Q' when both parts are reset, else 0x85 'P'.
std::string ResetCommand(bool resetBoth);

// ESP firmware above 113 whose version text has no "E1" resets with 'Q'.
bool ResetsBoth(int firmware, std::string_view versionString);

}  // namespace orb
