/*
 * Builds the raw byte strings of a counter's service commands. Each one starts with kService and a
 * function byte. Multi-byte numbers go into zero placeholders after the string is built.
 */
#include "config/ConfigCommands.h"

#include "config/FlashVariables.h"
#include "protocol/ByteOrder.h"

namespace orb {
namespace {

constexpr char kService = '\x85';

// A string built from the initializer list keeps embedded 0 bytes, which a C-string literal would
// end at.
std::string Command(std::initializer_list<char> bytes) { return std::string(bytes); }

}  // namespace

std::string ReadUserBlockCommand() { return Command({kService, 'B', '\x01'}); }

std::string ReadColdFireBlockCommand(size_t length) {
  // The four zero bytes at offset 2 hold the place of the address written big-endian below; the
  // length is cut to one byte.
  std::string command = Command({kService, '\x40', 0, 0, 0, 0, static_cast<char>(length)});
  StoreBE32(reinterpret_cast<uint8_t*>(command.data()) + 2, kColdFireBlockAddress);
  return command;
}

std::string WriteColdFireBlockCommand(std::string_view block) {
  return Command({kService, '"'}) + std::string(block);
}

std::string ReadESPIntegerCommand(int number) {
  return Command({kService, 'E', 'i', static_cast<char>(number)});
}

std::string ReadESPStringCommand(int number) {
  return Command({kService, 'E', 's', static_cast<char>(number)});
}

std::string WriteESPIntegerCommand(int number, uint32_t value) {
  // The value goes little-endian into bytes 4 to 7, unlike the big-endian block address.
  std::string command = Command({kService, '%', 'i', static_cast<char>(number), 0, 0, 0, 0});
  StoreLE<uint32_t>(reinterpret_cast<uint8_t*>(command.data()) + 4, value);
  return command;
}

std::string WriteESPStringCommand(int number, std::string_view text) {
  return Command({kService, '%', 's', static_cast<char>(number)}) + std::string(text);
}

std::string LoginCommand(std::string_view loginBlock) {
  return Command({kService, '\x12'}) + std::string(loginBlock);
}

std::string ResetCommand(bool resetBoth) { return Command({kService, resetBoth ? 'Q' : 'P'}); }

bool ResetsBoth(int firmware, std::string_view versionString) {
  // Firmware 114 with a version text such as "V1.14" gives true; 113, or any text containing "E1",
  // gives false.
  return firmware > 113 && versionString.find("E1") == std::string_view::npos;
}

}  // namespace orb
