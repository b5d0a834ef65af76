#pragma once
// The cipher of stored mail-server passwords: AES-128 (Rijndael) with a key
// built into the program, so it hides a password from a casual look at the
// settings file and nothing more. Full blocks are chained as in CBC; a last,
// partial block is XORed with the enciphered previous cipher block (or the
// initial vector), so the cipher text is exactly as long as the password.
// The initial vector is sixteen 0xFF bytes enciphered once with the key.

#include <optional>
#include <string>
#include <string_view>

namespace orb {

// Upper-case hexadecimal cipher text; "" for "".
std::string EncipherPassword(std::string_view clearText);
// The clear text of `hexText`, or nothing when it is not hexadecimal text of
// an even length.
std::optional<std::string> DecipherPassword(std::string_view hexText);

}  // namespace orb
