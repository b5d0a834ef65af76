/*
 * Checks the encode and decode helpers directly, with no thread or link involved. The tests cover
 * the ColdFire block round trip and its length check, the nickname forms, corrections of the port
 * and hardware word, storing of ESP values, and hardware texts. They also cover the
 * start-condition byte, PPI word packing, user blocks in both byte orders, service command bytes,
 * the login block layout and password parsing. Block builds a counter's block byte by byte, so the
 * decoder is tested against a known layout.
 */
#include "config/FlashVariables.h"

#include <gtest/gtest.h>

#include "config/ConfigCommands.h"
#include "config/LoginBlock.h"

namespace orb {
namespace {

// Each int is narrowed to one char, so only its low byte counts.
std::string Bytes(std::initializer_list<int> values) {
  std::string out;
  for (const int v : values) out += static_cast<char>(v);
  return out;
}

// A block as a counter holds it: name, reserved, serial, addresses, port,
// hardware word, CAN ids and (80 bytes) the password.
std::string Block(std::string_view name, int port, int hard, bool password) {
  // The name field starts as 40 bytes of 0xFF. A terminator is written only for a non-empty name
  // shorter than 40 bytes, so an empty name stays all 0xFF.
  std::string block(40, '\xFF');
  for (size_t i = 0; i < name.size(); ++i) block[i] = name[i];
  if (name.size() < 40 && !name.empty()) block[name.size()] = '\0';
  // Eight reserved bytes of 0x11 follow. Then comes the serial number, most significant byte
  // first: 00 12 34 56 decodes as 0x123456.
  block += std::string(8, '\x11');
  block += Bytes({0x00, 0x12, 0x34, 0x56});
  block += Bytes({10, 0, 0, 5}) + Bytes({255, 255, 255, 0}) + Bytes({10, 0, 0, 1});
  // The port and hardware word are 16-bit big-endian values; port 1024 is stored as 04 00.
  block += Bytes({port >> 8, port & 0xFF, hard >> 8, hard & 0xFF});
  block += Bytes({0x80, 0x00, 0x01, 0x23}) + Bytes({0x00, 0x00, 0x07, 0xFF});
  // The block is 76 bytes without the password and 80 bytes with it.
  if (password) block += Bytes({0xCA, 0xFE, 0xBA, 0xBE});
  return block;
}

TEST(FlashVariables, ColdFireBlockDecodesAndEncodesBack) {
  for (const bool password : {false, true}) {
    SCOPED_TRACE(password);
    const std::string block = Block("lab-7", 1024, 0x0009, password);
    TQM_FlashVariables vars;
    vars.Clear(password);
    ASSERT_TRUE(DecodeColdFireBlock(block, vars));
    EXPECT_EQ(vars.NickName, "lab-7");
    EXPECT_EQ(vars.SerialNumber, 0x123456u);
    EXPECT_EQ(vars.IPAddress, "10.0.0.5");
    EXPECT_EQ(vars.Subnetmask, "255.255.255.0");
    EXPECT_EQ(vars.Gateway, "10.0.0.1");
    EXPECT_EQ(vars.HardFeature, 0x0009);
    EXPECT_EQ(vars.CANRxID, 0x80000123u);
    EXPECT_EQ(vars.CANTxID, 0x7FFu);
    EXPECT_EQ(vars.Password, password ? 0xCAFEBABEu : kNotSet);
    EXPECT_EQ(vars.ChangedFlags, 0);
    // The block encodes back to the same bytes, as the decode made no corrections.
    EXPECT_EQ(EncodeColdFireBlock(vars), block);
  }
}

TEST(FlashVariables, ColdFireBlockOfOtherLengthIsRefused) {
  TQM_FlashVariables vars;
  vars.NickName = "kept";
  // 75-byte and 81-byte blocks are refused, and the variables stay as they were.
  EXPECT_FALSE(DecodeColdFireBlock(std::string(75, '\0'), vars));
  EXPECT_FALSE(DecodeColdFireBlock(std::string(81, '\0'), vars));
  EXPECT_EQ(vars.NickName, "kept");
}

TEST(FlashVariables, NickNameForms) {
  struct TCase {
    std::string name;
    std::string stored;  // the 40 name bytes
  };
  // Forty characters fill the field with no terminator, and 39 leave room for one. An empty name
  // keeps the 0xFF fill, and a one-character name is followed by one NUL and then 0xFF padding.
  const TCase cases[] = {
      {std::string(40, 'a'), std::string(40, 'a')},
      {std::string(39, 'b'), std::string(39, 'b') + '\0'},
      {"", std::string(40, '\xFF')},
      {"x", "x" + std::string(1, '\0') + std::string(38, '\xFF')},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name.size());
    TQM_FlashVariables vars;
    vars.Clear(false);
    vars.NickName = c.name;
    const std::string block = EncodeColdFireBlock(vars);
    ASSERT_EQ(block.size(), kColdFireBlockSize);
    EXPECT_EQ(block.substr(0, 40), c.stored);
    TQM_FlashVariables back;
    ASSERT_TRUE(DecodeColdFireBlock(block, back));
    EXPECT_EQ(back.NickName, c.name);
  }
  // Reading stops at 0xFF as well as at 0x00; a 41st character is cut.
  TQM_FlashVariables vars;
  std::string block = Block("", 1024, 1, false);
  // The literal is split so that the \xFF escape does not take the c as a further hex digit.
  block.replace(0, 4, "ab\xFF" "c");
  ASSERT_TRUE(DecodeColdFireBlock(block, vars));
  EXPECT_EQ(vars.NickName, "ab");
  vars.NickName = std::string(41, 'n');
  // Only 40 characters are stored; the 41st byte is the first reserved 0x11 byte.
  EXPECT_EQ(EncodeColdFireBlock(vars).substr(0, 41), std::string(40, 'n') + '\x11');
}

TEST(FlashVariables, PortAndHardwareWordAreCorrected) {
  struct TCase {
    int port, hard;
    uint16_t hardRead, flags;
  };
  // Port 80 is replaced by kManagementPort and marked, while port 1024 decodes with no mark.
  // Hardware words 0x0000 and 0x0100 become kNotSet16 with a mark; 0xFFFF becomes kNotSet16 with
  // none.
  const TCase cases[] = {
      {1024, 0x0001, 0x0001, 0},
      {80, 0x0001, 0x0001, changed::kManagementPort},
      {1024, 0x0000, kNotSet16, changed::kHardFeature},
      {1024, 0x0100, kNotSet16, changed::kHardFeature},
      {1024, 0xFFFF, kNotSet16, 0},
  };
  for (const TCase& c : cases) {
    // The trace joins both values into one number: port 80 and word 1 give 8000001.
    SCOPED_TRACE(c.port * 100000 + c.hard);
    TQM_FlashVariables vars;
    vars.Clear(false);
    ASSERT_TRUE(DecodeColdFireBlock(Block("n", c.port, c.hard, false), vars));
    EXPECT_EQ(vars.ManagementPort, kManagementPort);
    EXPECT_EQ(vars.HardFeature, c.hardRead);
    EXPECT_EQ(vars.ChangedFlags, c.flags);
  }
}

TEST(FlashVariables, ESPStoreValues) {
  TQM_FlashVariables vars;
  vars.Clear(false);
  StoreESPInteger(vars, 2, 0x0500000A);  // 10.0.0.5
  // kNotSet stores an empty subnet mask text, and it is written back as kNotSet.
  StoreESPInteger(vars, 3, kNotSet);
  StoreESPInteger(vars, 5, 0x7F000068);
  EXPECT_EQ(vars.IPAddress, "10.0.0.5");
  EXPECT_EQ(vars.Subnetmask, "");
  // Integer 5 fills both the 32-bit field and, from its low 16 bits, HardFeature.
  EXPECT_EQ(vars.HardFeature32, 0x7F000068u);
  EXPECT_EQ(vars.HardFeature, 0x0068);
  EXPECT_EQ(*ESPIntegerToWrite(vars, 2), 0x0500000Au);
  EXPECT_EQ(*ESPIntegerToWrite(vars, 3), kNotSet);
  // Index 0 has no value to write.
  EXPECT_FALSE(ESPIntegerToWrite(vars, 0));
  // The text ends at the first NUL, so a leading NUL yields an empty string.
  EXPECT_EQ(ESPStringValue(std::string("orc\0junk", 8)), "orc");
  EXPECT_EQ(ESPStringValue(std::string("\0orc", 4)), "");
}

TEST(FlashVariables, HardwareTexts) {
  EXPECT_EQ(HardwareText(kNotSet16, false, 0), "unknown");
  EXPECT_EQ(HardwareText(0x0005, false, 0x4000), "ORC, S, F");
  EXPECT_EQ(HardwareText(0x0002, false, 0), "LTV, U");
  EXPECT_EQ(HardwareText(0x0069, true, 0), "ORC, serial, CAN, static IP");
}

TEST(FlashVariables, StartConditionByte) {
  struct TCase {
    TStartCondition condition;
    uint8_t byte;
  };
  const TCase cases[] = {
      {{false, 1, 9}, 0}, {{true, 0, 0}, 127}, {{true, 2, 3}, 0x23}, {{true, 5, 13}, 0x5D}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(int{c.byte});
    EXPECT_EQ(StartConditionByte(c.condition), c.byte);
    const TStartCondition back = StartConditionOf(c.byte);
    EXPECT_EQ(back.UserDefined, c.condition.UserDefined);
    // Mode and interval are compared only when the condition is user-defined.
    if (back.UserDefined) {
      EXPECT_EQ(back.Mode, c.condition.Mode);
      EXPECT_EQ(back.Interval, c.condition.Interval);
    }
  }
  EXPECT_FALSE(StartConditionOf(0x6F).UserDefined);  // mode 6 does not exist
  // Only the top byte is replaced: 0x12345678 becomes 0x7F345678.
  EXPECT_EQ(WithStartCondition(0x12345678, 127), 0x7F345678u);
}

TEST(FlashVariables, PPIWordPacking) {
  // The interval starts at bit 16, the user-dependent flag is bit 15 and the offset takes the low
  // 15 bits. Interval 4, flag set and offset 15 give 0x0004800F.
  EXPECT_EQ(PackPPI({true, 4, 15}), 0x0004800Fu);
  EXPECT_EQ(PackPPI({false, 13, 0x7FFF}), 0x000D7FFFu);
  // An offset never spills into the flag or the interval.
  EXPECT_EQ(PackPPI({false, 1, 0xFFFFFFFF}), 0x00017FFFu);
  const TPPISetting back = UnpackPPI(0x0004800F);
  EXPECT_TRUE(back.UserDependent);
  EXPECT_EQ(back.Interval, 4);
  EXPECT_EQ(back.OffsetMs, 15u);
  EXPECT_EQ(PPIIntervalMs(0), 1);
  EXPECT_EQ(PPIIntervalMs(4), 20);
}

TEST(FlashVariables, UserBlockInBothByteOrders) {
  const std::string coldFire = Bytes({0, 0, 0, 2, 10, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0, 4});
  const auto slots = DecodeUserBlock(coldFire, false);
  ASSERT_TRUE(slots);
  EXPECT_EQ((*slots)[0].Text, "usb");
  EXPECT_EQ((*slots)[1].Text, "10.0.0.7");
  EXPECT_EQ((*slots)[2].Text, "---");
  EXPECT_EQ((*slots)[3].Text, "serial");
  const std::string esp = Bytes({3, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0});
  // ESP slots are read least significant byte first, so 03 00 00 00 is the code for can.
  const auto espSlots = DecodeUserBlock(esp, true);
  ASSERT_TRUE(espSlots);
  EXPECT_EQ((*espSlots)[0].Text, "can");
  // Big-endian 3 is an address for an ESP counter.
  EXPECT_EQ((*espSlots)[1].Text, "0.0.0.3");
  // A fifteen-byte block is refused.
  EXPECT_FALSE(DecodeUserBlock(coldFire.substr(1), false));
}

TEST(FlashVariables, ServiceCommandBytes) {
  EXPECT_EQ(ReadUserBlockCommand(), Bytes({0x85, 'B', 1}));
  // The last byte is the length, 0x50 for 80.
  EXPECT_EQ(ReadColdFireBlockCommand(80), Bytes({0x85, 0x40, 0x00, 0x07, 0xF0, 0x00, 0x50}));
  // The value goes least significant byte first: 1152 is 0x0480, sent as 80 04 00 00.
  EXPECT_EQ(WriteESPIntegerCommand(9, 1152), Bytes({0x85, '%', 'i', 9, 0x80, 0x04, 0, 0}));
  EXPECT_EQ(WriteESPStringCommand(0, "orc"), Bytes({0x85, '%', 's', 0, 'o', 'r', 'c'}));
  EXPECT_EQ(ReadESPIntegerCommand(10), Bytes({0x85, 'E', 'i', 10}));
  // ESP firmware 1.14: "E1" in the version text keeps the single reset.
  EXPECT_EQ(ResetCommand(ResetsBoth(114, "VERSION ORC2 1.14 E1")), Bytes({0x85, 'P'}));
  // Without E1, firmware 114 resets both (Q); firmware 113 does not (P).
  EXPECT_EQ(ResetCommand(ResetsBoth(114, "VERSION ORC2 1.14")), Bytes({0x85, 'Q'}));
  EXPECT_EQ(ResetCommand(ResetsBoth(113, "VERSION ORC2 1.13")), Bytes({0x85, 'P'}));
}

TEST(LoginBlock, ByteOrderWithFixedRandom) {
  const uint32_t p = 0x11223344u ^ kLoginMask;
  const uint32_t r = 0x0A0B0C0D;
  // The random number's bytes, most significant first, go to positions 0, 1, 4 and 6. The masked
  // password fills positions 2, 3, 5 and 7 with its bits from 16, 8, 0 and 24.
  const std::string block = LoginBlock(0x11223344u, r);
  const std::string expected = Bytes({0x0A, 0x0B, static_cast<int>((p >> 16) & 0xFF),
                                      static_cast<int>((p >> 8) & 0xFF), 0x0C,
                                      static_cast<int>(p & 0xFF), 0x0D, static_cast<int>(p >> 24)});
  EXPECT_EQ(block, expected);
  // The random number stays below 2^31.
  EXPECT_EQ(static_cast<uint8_t>(LoginBlock(0, 0xFFFFFFFF)[0]), 0x7F);
  const TLoginRandom random = SystemLoginRandom();
  for (int i = 0; i < 100; ++i) EXPECT_LT(random(), 0x80000000u);
  // A zero password leaves the mask itself in bytes 2 and 3.
  EXPECT_EQ(LoginBlock(0, 0).substr(2, 2), Bytes({static_cast<int>((kLoginMask >> 16) & 0xFF),
                                                  static_cast<int>((kLoginMask >> 8) & 0xFF)}));
}

TEST(LoginBlock, PasswordField) {
  std::string error;
  // The text is parsed as hexadecimal digits.
  EXPECT_EQ(ParseLoginPassword("cafe0001", error), 0xCAFE0001u);
  EXPECT_FALSE(ParseLoginPassword("", error));
  EXPECT_EQ(error, "Password input missing");
  EXPECT_FALSE(ParseLoginPassword("12g4", error));
  EXPECT_EQ(error, "'12g4' is not a valid integer value");
  // Nine hex digits exceed 32 bits, and the text is refused.
  EXPECT_FALSE(ParseLoginPassword("123456789", error));
}

}  // namespace
}  // namespace orb
