/*
 * Turns a password into upper-case hexadecimal cipher text and back, with OpenSSL's AES-128 in ECB
 * mode as the single-block step and the chaining done by hand in Chain. EncipherPassword runs
 * Chain forward and hex-encodes the bytes; DecipherPassword checks and decodes the hex, then runs
 * Chain backward. Each call builds its own TBlockCipher, so calls share no cipher state.
 */
#include "settings/PasswordCipher.h"

#include <openssl/evp.h>

#include <array>
#include <cstdint>
#include <memory>
#include <stdexcept>

namespace orb {

namespace {

using TBlock = std::array<uint8_t, 16>;

// Eight characters, zero-padded to the 16 bytes of an AES-128 key.
constexpr char kCipherKey[] = "0rbM@i1K";

// Holds one context per direction, both keyed once in the constructor with padding off, so one
// update of 16 bytes yields exactly 16 bytes.
class TBlockCipher {
 public:
  TBlockCipher() {
    TBlock key{};
    // Copies the key characters without the terminating zero; the remaining bytes stay zero from
    // the value-initialised block.
    for (size_t i = 0; i < sizeof kCipherKey - 1; ++i) key[i] = static_cast<uint8_t>(kCipherKey[i]);
    // A failed allocation or initialisation in either context throws here, before any block is
    // processed.
    if (!FContext || EVP_EncryptInit_ex(FContext.get(), EVP_aes_128_ecb(), nullptr, key.data(), nullptr) != 1 ||
        EVP_CIPHER_CTX_set_padding(FContext.get(), 0) != 1 ||
        !FDecrypt || EVP_DecryptInit_ex(FDecrypt.get(), EVP_aes_128_ecb(), nullptr, key.data(), nullptr) != 1 ||
        EVP_CIPHER_CTX_set_padding(FDecrypt.get(), 0) != 1) {
      throw std::runtime_error("password cipher: AES-128 is not available");
    }
  }

  TBlock Encrypt(const TBlock& in) const { return Run(FContext.get(), in); }
  TBlock Decrypt(const TBlock& in) const { return Run(FDecrypt.get(), in); }

  // Derived from the key alone, so enciphering and deciphering start from the same chaining value.
  TBlock InitialVector() const {
    TBlock ones;
    ones.fill(0xFF);
    return Encrypt(ones);
  }

 private:
  // With padding off there is no held-back data and no final call; a short write is treated as
  // failure rather than returned.
  static TBlock Run(EVP_CIPHER_CTX* context, const TBlock& in) {
    TBlock out{};
    int written = 0;
    if (EVP_CipherUpdate(context, out.data(), &written, in.data(), static_cast<int>(in.size())) != 1 ||
        written != static_cast<int>(out.size())) {
      throw std::runtime_error("password cipher: block operation failed");
    }
    return out;
  }

  using TContext = std::unique_ptr<EVP_CIPHER_CTX, void (*)(EVP_CIPHER_CTX*)>;
  TContext FContext{EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free};
  TContext FDecrypt{EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free};
};

// Needs offset + 16 <= bytes.size(); Chain calls it only inside that bound.
TBlock LoadBlock(std::string_view bytes, size_t offset) {
  TBlock block{};
  for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>(bytes[offset + i]);
  return block;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Runs the chaining over `input`; `encipher` chooses the direction. The
// previous cipher block is the chaining value in both directions.
std::string Chain(std::string_view input, bool encipher) {
  const TBlockCipher cipher;
  TBlock previous = cipher.InitialVector();
  std::string output;
  output.reserve(input.size());
  size_t offset = 0;
  // Only whole blocks go through here: a 20-byte input takes one block at offset 0 and leaves 4
  // bytes for the tail.
  for (; offset + 16 <= input.size(); offset += 16) {
    TBlock block = LoadBlock(input, offset);
    TBlock result;
    if (encipher) {
      for (size_t i = 0; i < 16; ++i) block[i] ^= previous[i];
      result = cipher.Encrypt(block);
      previous = result;
    } else {
      result = cipher.Decrypt(block);
      for (size_t i = 0; i < 16; ++i) result[i] ^= previous[i];
      // The chaining value is the received cipher block, matching the enciphering branch, where it
      // is the produced cipher block.
      previous = block;
    }
    output.append(reinterpret_cast<const char*>(result.data()), result.size());
  }
  // Both directions encipher here, since the tail is only XORed with this stream. With no full
  // block, the stream comes from the initial vector. Empty input gives "".
  const TBlock stream = cipher.Encrypt(previous);
  for (size_t i = 0; offset + i < input.size(); ++i) {
    output.push_back(static_cast<char>(static_cast<uint8_t>(input[offset + i]) ^ stream[i]));
  }
  return output;
}

}  // namespace

std::string EncipherPassword(std::string_view clearText) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  const std::string cipherText = Chain(clearText, true);
  std::string hex;
  hex.reserve(cipherText.size() * 2);
  for (const char c : cipherText) {
    const auto byte = static_cast<uint8_t>(c);
    hex.push_back(kDigits[byte >> 4]);
    hex.push_back(kDigits[byte & 0x0F]);
  }
  return hex;
}

std::optional<std::string> DecipherPassword(std::string_view hexText) {
  // An odd length is rejected first, so hexText[i + 1] below is always in range.
  if (hexText.size() % 2 != 0) return std::nullopt;
  std::string cipherText;
  cipherText.reserve(hexText.size() / 2);
  for (size_t i = 0; i < hexText.size(); i += 2) {
    const int high = HexDigit(hexText[i]);
    const int low = HexDigit(hexText[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    cipherText.push_back(static_cast<char>(high * 16 + low));
  }
  // Any even-length hex text deciphers to some bytes; nothing checks that it was made by
  // EncipherPassword.
  return Chain(cipherText, false);
}

}  // namespace orb
