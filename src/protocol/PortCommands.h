#pragma once
// The port commands of serial, USB and CAN counters besides the counter
// commands: registering a user, the user-command byte and what follows it,
// the ESP resumption.
#include <cstdint>
#include <string_view>

namespace orb::port_cmd {

inline constexpr uint8_t kRegister = 0xBE;        // 0xBE: a new user; 0xBE n: user n + 1 again
inline constexpr uint8_t kUserCommand = 0x85;     // the first byte of the port's own commands
inline constexpr uint8_t kStop = 0x60;            // 0x85 0x60
inline constexpr uint8_t kSwitchUserBase = 0x27;  // 0x85 0x28..0x2B: the commands are for user 1..4
inline constexpr uint8_t kEspResume = 0x04;       // 0x04 's' + 4 address bytes
inline constexpr std::string_view kStopCommand{"\x85\x60", 2};
// Context-tool mode (service access) begins and ends.
inline constexpr std::string_view kEnterContextTool{"\x85\x10", 2};
inline constexpr std::string_view kLeaveContextTool{"\x85\x11", 2};

}  // namespace orb::port_cmd
