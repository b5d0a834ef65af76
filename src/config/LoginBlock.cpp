#include "config/LoginBlock.h"

#include <memory>
#include <mutex>
#include <random>

#include "platform/ConvertError.h"
#include "platform/NumberFormat.h"

namespace orb {

TLoginRandom SystemLoginRandom() {
  struct TState {
    std::mutex Lock;  // guards only the generator; no rank (nobody else sees it)
    std::mt19937 Generator{std::random_device{}()};
  };
  auto state = std::make_shared<TState>();
  return [state] {
    std::lock_guard lock(state->Lock);
    return static_cast<uint32_t>(state->Generator()) & 0x7FFFFFFFu;
  };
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
  if (text.size() > 8 || !TryHexTextToUInt32(text, value)) {
    error = NotAnIntegerMessage(text);
    return std::nullopt;
  }
  error.clear();
  return value;
}

}  // namespace orb
