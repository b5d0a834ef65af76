#pragma once
// The 8-byte login block a network counter wants before its configuration
// may change: the password combined with a mask the firmware shares, mixed
// with a fresh random number.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace orb {

// Shared with the counter firmware; the build sets the real value
// (ORB_LOGIN_MASK), the default is a placeholder.
#ifndef ORB_LOGIN_MASK
#define ORB_LOGIN_MASK 0x5A5A5A5Au
#endif
constexpr uint32_t kLoginMask = ORB_LOGIN_MASK;

// Draws a number below 2^31.
using TLoginRandom = std::function<uint32_t()>;
// Seeded once from the system's random device; one thread at a time.
TLoginRandom SystemLoginRandom();

// p = password ^ kLoginMask, r = random & 0x7FFFFFFF; the bytes r31..24,
// r23..16, p23..16, p15..8, r15..8, p7..0, r7..0, p31..24.
std::string LoginBlock(uint32_t password, uint32_t random);

// The password field: up to 8 hexadecimal digits. Empty: "Password input
// missing"; anything else that is no hexadecimal number: the conversion error.
std::optional<uint32_t> ParseLoginPassword(std::string_view text, std::string& error);

}  // namespace orb
