/*
 * Builds the 8-byte login block from a password and a random number, and parses the password
 * field. SystemLoginRandom returns a closure that draws from a single generator, seeded once.
 */
#include "config/LoginBlock.h"

#include <memory>
#include <random>

#include "platform/ConvertError.h"
#include "platform/NumberFormat.h"

namespace orb {

TLoginRandom SystemLoginRandom() {
  // The generator is held by shared_ptr, so copies of the returned function draw from one
  // sequence. The mask clears bit 31 to keep each draw below 2^31.
  auto generator = std::make_shared<std::mt19937>(std::random_device{}());
  return [generator] { return static_cast<uint32_t>((*generator)()) & 0x7FFFFFFFu; };
}

std::string LoginBlock(uint32_t password, uint32_t random) {
  const uint32_t p = password ^ kLoginMask;
  const uint32_t r = random & 0x7FFFFFFFu;
  const auto byte = [](uint32_t value, int shift) { return static_cast<char>((value >> shift) & 0xFF); };
  return std::string{byte(r, 24), byte(r, 16), byte(p, 16), byte(p, 8),
                     byte(r, 8),  byte(p, 0),  byte(r, 0),  byte(p, 24)};
}

std::optional<uint32_t> ParseLoginPassword(std::string_view text, std::string& error) {
  if (text.empty()) {
    error = "Password input missing";
    return std::nullopt;
  }
  uint32_t value = 0;
  // Texts longer than 8 characters are rejected before conversion, so values that need more than
  // 32 bits fail. On success the error text is cleared.
  if (text.size() > 8 || !TryHexTextToUInt32(text, value)) {
    error = NotAnIntegerMessage(text);
    return std::nullopt;
  }
  error.clear();
  return value;
}

}  // namespace orb
