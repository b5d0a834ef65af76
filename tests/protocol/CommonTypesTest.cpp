/*
 * Tests the shared protocol types: result-code and enumeration names, the fixed-size block behind
 * TQM_ReportStruct with its setters, getters and debug text, device-info records and the list that
 * merges them by serial number, debug flags, FPGA report framing, and the per-channel OHR settings
 * with their text form and device block. Most tests build a value through its setters and then
 * check either raw block bytes at fixed offsets or the exact text produced. A layout or formatting
 * change therefore fails here first. One test pushes random blocks through the getters to check
 * that lengths read from the block are bounded.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "protocol/QM_CommonTypes.h"

namespace orb {
namespace {

// Builds a string from exact byte values so binary payloads, including zero bytes, can be written
// inline in expectations.
std::string Bytes(std::initializer_list<uint8_t> bytes) {
  return std::string(bytes.begin(), bytes.end());
}

TEST(ResultCodes, Names) {
  // Codes from 128 up name the same as the code minus 128 (128 gives QM_No_Err, 144 gives
  // QM_Err_Exception), so the high bit is ignored. Codes past the last named one in either half
  // give the fallback text. Both 0 and 1 name QM_No_Err.
  const std::pair<int, const char*> cases[] = {{0, "QM_No_Err"},
                                               {1, "QM_No_Err"},
                                               {2, "QM_No_Err_Recovered"},
                                               {16, "QM_Err_Exception"},
                                               {46, "QM_Err_WatchErrorMsg"},
                                               {47, "kein QM_Result"},
                                               {127, "kein QM_Result"},
                                               {128, "QM_No_Err"},
                                               {128 + 16, "QM_Err_Exception"},
                                               {175, "kein QM_Result"},
                                               {255, "kein QM_Result"}};
  for (const auto& [code, name] : cases) EXPECT_EQ(ResultName(static_cast<uint8_t>(code)), name);
}

// Each name function has its own fallback for values out of range: empty text, "unknown",
// "unknown" plus the number, or just the number. These expectations pin each one.
TEST(EnumerationNames, InAndOutOfRange) {
  EXPECT_EQ(ReportTypeName(rt_Int32), "Int32");
  EXPECT_EQ(ReportTypeName(6), "");
  EXPECT_EQ(PeerTypeName(ptESP), "ESP");
  EXPECT_EQ(PeerTypeName(7), "unknown");
  EXPECT_EQ(FPGATypeName(ft_MicroSemi), "MicroSemi");
  EXPECT_EQ(CmdResponseTypeName(crt_ReadNVS), "readNVS");
  EXPECT_EQ(CmdResponseTypeName(crt_phaseReset), "PhaseReset");
  EXPECT_EQ(CmdResponseTypeName(9), "unknown 9");
  EXPECT_EQ(DeviceStartStateName(ds_WarmStart), "WarmStart");
  EXPECT_EQ(DeviceStartStateName(3), "");
  EXPECT_EQ(DeviceTypeName(QM_TCP_Archive), "QM_TCP_Archive");
  EXPECT_EQ(DeviceTypeName(QM_FPGANet), "QM_FPGANet");
  EXPECT_EQ(DeviceTypeName(13), "13");
}

// Offsets checked: byte 0 is the report type, and bytes 8..15 hold the device milliseconds low
// byte first. Byte 16 is the error code, bytes 18..19 the header low byte first, byte 20 the
// payload length, and the payload starts at 24. A Phase is a 64-bit whole part (−2 is FE followed
// by seven FF) then a double fraction at 32.
TEST(ReportStruct, BlockLayoutIsLittleEndianAtFixedOffsets) {
  TQM_ReportStruct record;
  record.SetDeviceMs(0x0102030405060708);
  TQM_ReportPhases phases{};
  phases[0] = Phase{-2, 0.5};
  record.SetPhases(0x1234, 1, phases);
  const TQM_ReportStructBase& block = record.GetIntern();
  EXPECT_EQ(block[0], rt_Phase);
  EXPECT_EQ(Bytes({8, 7, 6, 5, 4, 3, 2, 1}),
            std::string(reinterpret_cast<const char*>(&block[8]), 8));
  EXPECT_EQ(block[18], 0x34);
  EXPECT_EQ(block[19], 0x12);
  // One phase takes 16 bytes, so a count of 1 gives length 16.
  EXPECT_EQ(block[20], 16);
  EXPECT_EQ(Bytes({0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}),
            std::string(reinterpret_cast<const char*>(&block[24]), 8));
  double low = 0;
  std::memcpy(&low, &block[32], 8);
  EXPECT_EQ(low, 0.5);

  // SetError after SetPhases keeps the device time but zeroes the old payload; byte 28 lay inside
  // the whole-cycle value of −2, which was all FF.
  record.SetError(QM_Err_ServerDown, "down");
  EXPECT_EQ(record.GetIntern()[16], QM_Err_ServerDown);
  EXPECT_EQ(record.GetDeviceMs(), 0x0102030405060708) << "setters keep the device time";
  EXPECT_EQ(record.GetIntern()[28], 0) << "earlier payload bytes are cleared";
}

TEST(ReportStruct, SettersRefuseWhatDoesNotFit) {
  TQM_ReportStruct record;
  // 496 bytes is the largest accepted payload. One byte more does not truncate; it turns the
  // record into a QM_Err_BadFormat error whose text names the rejected length.
  record.SetMessage(0x7040, std::string(496, 'x'));
  EXPECT_EQ(record.GetReportType(), rt_Message);
  EXPECT_EQ(record.GetLength(), 496);

  record.SetMessage(0x7040, std::string(497, 'x'));
  EXPECT_EQ(record.GetErrorCode(), QM_Err_BadFormat);
  EXPECT_EQ(record.GetErrorText(), "Message too long (497)");

  // A raw double length of 12 is refused with error code 4 and the length in the text, while 496
  // raw bytes are accepted in the Getters test.
  record.SetDoublesRaw(0x2900, std::string(12, '\0'));
  EXPECT_EQ(record.GetErrorCode(), 4);
  EXPECT_EQ(record.GetErrorText(), "Invalid data len 12");

  record.SetError(QM_SocketError, std::string(497, 'e'));
  EXPECT_EQ(record.GetErrorCode(), QM_Err_BadFormat);
  EXPECT_EQ(record.GetErrorText(), "Error text too long (497)");

  // −1 and 25 both fall outside the count range of all three typed setters, so each call replaces
  // the record with a format error.
  for (const int count : {-1, 25}) {
    record.SetDoubles(0x2900, count, TQM_Doubles{});
    EXPECT_EQ(record.GetErrorCode(), QM_Err_BadFormat) << count;
    record.SetPhases(0x0900, count, TQM_ReportPhases{});
    EXPECT_EQ(record.GetErrorCode(), QM_Err_BadFormat) << count;
    record.SetInt32(0x7EFF, count, TQM_Int32{});
    EXPECT_EQ(record.GetErrorCode(), QM_Err_BadFormat) << count;
  }
}

TEST(ReportStruct, Getters) {
  TQM_ReportStruct record;
  // A default record has no header and reports −1.
  EXPECT_EQ(record.GetHeader(), -1);
  TQM_Int32 pairs{};
  for (uint32_t i = 0; i < pairs.size(); ++i) pairs[i] = i + 1;
  // SetInt32 counts pairs: 3 pairs hold 6 values, and entries past them read back as zero.
  record.SetInt32(0x7EFF, 3, pairs);
  EXPECT_EQ(record.GetValueCount(), 6);
  EXPECT_EQ(record.GetInt32()[5], 6u);
  EXPECT_EQ(record.GetInt32()[6], 0u);

  // 496 raw bytes count as 62 values, yet GetDoubles returns a 24-entry array, so the value count
  // can exceed what the array holds.
  record.SetDoublesRaw(0x2900, std::string(496, '\0'));
  EXPECT_EQ(record.GetValueCount(), 62);
  EXPECT_EQ(record.GetDoubles().size(), 24u);
  record.SetMessage(0x2900, std::string(20, '\0'));
  EXPECT_EQ(record.GetValueCount(), 0) << "a message has no values";

  // With a one-byte payload, the word and cardinal getters return all ones. With four bytes under
  // header 0x7001, the timestamp still reads all ones because the header is not the timestamp
  // header. The word reads the first two bytes high byte first as 0.
  record.SetMessage(0x7001, "a");
  EXPECT_EQ(record.GetWord(), 0xFFFF);
  EXPECT_EQ(record.GetCardinal(), 0xFFFFFFFFu);
  record.SetMessage(0x7001, Bytes({0, 0, 0x30, 0x39}));
  EXPECT_EQ(record.GetTimestamp(), 0xFFFFFFFFu);
  EXPECT_EQ(record.GetWord(), 0);
  // SetTimestamp sets header 0x7016 and stores the value high byte first (12345 = 0x3039 gives 00
  // 00 30 39), with no error left on the record.
  record.SetTimestamp(12345);
  EXPECT_EQ(record.GetHeader(), 0x7016);
  EXPECT_EQ(record.GetPayload(), Bytes({0, 0, 0x30, 0x39}));
  EXPECT_EQ(record.GetTimestamp(), 12345u);
  EXPECT_EQ(record.GetErrorCode(), QM_No_Err);
  EXPECT_EQ(record.GetErrorText(), "");
}

// ToString format: an empty record gives empty text, and errors print the code name and text.
// Other records print the type, milliseconds with dot thousands separators (1234567 gives
// 1.234.567), the hex header, the length and the payload. Some message headers print text, 0x7002
// prints hex bytes (abc gives 616263), and 0x7020 and 0x7016 print one 0x number. Typed records
// list their values after a label.
TEST(ReportStruct, DebugText) {
  struct Case {
    std::function<void(TQM_ReportStruct&)> make;
    std::string text;
  };
  TQM_Doubles doubles{};
  doubles[0] = 1.5;
  doubles[1] = -1e-9;
  TQM_ReportPhases phases{};
  phases[0] = Phase{12, 0.25};
  TQM_Int32 ints{};
  ints[0] = 0xABCDEF;
  ints[1] = 1;
  const Case cases[] = {
      {[](TQM_ReportStruct&) {}, ""},
      {[](TQM_ReportStruct& r) { r.SetError(QM_Err_EndOfFile, "eof"); },
       "Error QM_Err_EndOfFile: eof"},
      {[](TQM_ReportStruct& r) { r.SetMessage(0x7001, "abc"); },
       "Message ms=1.234.567 header=0x7001 len=3 abc"},
      {[](TQM_ReportStruct& r) { r.SetMessage(0x7002, "abc"); },
       "Message ms=1.234.567 header=0x7002 len=3 616263"},
      {[](TQM_ReportStruct& r) { r.SetMessage(0x7FF9, "clk"); },
       "Message ms=1.234.567 header=0x7FF9 len=3 clk"},
      {[](TQM_ReportStruct& r) {
         r.SetMessage(0x7020, Bytes({0x29, 0x10}));
       },
       "Message ms=1.234.567 header=0x7020 len=2 0x2910"},
      {[](TQM_ReportStruct& r) { r.SetTimestamp(0x01020304); },
       "Message ms=1.234.567 header=0x7016 len=4 0x01020304"},
      {[](TQM_ReportStruct& r) { r.SetMessage(0x7000, ""); },
       "Message ms=1.234.567 header=0x7000 len=0 "},
      {[&](TQM_ReportStruct& r) { r.SetPhases(0x0900, 1, phases); },
       "Phase ms=1.234.567 header=0x0900 len=16 Phases:  12 0.25"},
      {[&](TQM_ReportStruct& r) { r.SetDoubles(0x2900, 2, doubles); },
       "Double ms=1.234.567 header=0x2900 len=16 Doubles: 1.5 -1E-9"},
      {[&](TQM_ReportStruct& r) { r.SetInt32(0x7EFF, 1, ints); },
       "Int32 ms=1.234.567 header=0x7EFF len=8 Int32:   00ABCDEF 00000001"},
  };
  // Each case starts from a fresh record with the same device time, so only the setter differs.
  for (const Case& c : cases) {
    TQM_ReportStruct record;
    record.SetDeviceMs(1234567);
    c.make(record);
    EXPECT_EQ(record.ToString(), c.text);
  }
}

// The text must be rebuilt after SetDeviceMs, SetMessage and Clear, and a copy keeps its own text
// instead of following the original.
TEST(ReportStruct, CachedTextFollowsEverySetter) {
  TQM_ReportStruct record;
  record.SetMessage(0x7001, "one");
  EXPECT_NE(record.ToString().find("one"), std::string::npos);
  TQM_ReportStruct copy = record;
  record.SetDeviceMs(5);
  EXPECT_NE(record.ToString().find("ms=5 "), std::string::npos);
  record.SetMessage(0x7001, "two");
  EXPECT_NE(record.ToString().find("two"), std::string::npos);
  EXPECT_NE(copy.ToString().find("one"), std::string::npos);
  record.Clear();
  EXPECT_EQ(record.ToString(), "");
}

TEST(ReportStruct, DoublesToText) {
  TQM_Doubles values{};
  values[0] = 3.14159;
  values[1] = -12345.6789;
  TQM_ReportStruct record;
  record.SetDoubles(0x7901, 2, values);
  EXPECT_EQ(record.DoublesToText(), "         3.142;    -12345.679;");
  record.SetMessage(0x7901, "x");
  EXPECT_EQ(record.DoublesToText(), "");
}

// Whatever bytes arrive in a block, no getter reads or writes outside it.
TEST(ReportStruct, RandomBlocksThroughEveryGetter) {
  // The fixed seed makes any failing round reproducible.
  std::mt19937_64 random(7);
  std::uniform_int_distribution<int> byte(0, 255);
  for (int round = 0; round < 3000; ++round) {
    TQM_ReportStructBase block;
    for (uint8_t& b : block) b = static_cast<uint8_t>(byte(random));
    // The type byte cycles 0..7, covering valid types and values past them, such as 6, which
    // ReportTypeName leaves unnamed.
    block[0] = static_cast<uint8_t>(round % 8);
    if (round % 3 == 0) {
      // Every third round writes a length from −50 to 549 at offset 20, spanning negative values
      // and values past the 496-byte payload, so getters must bound whatever length they read.
      const int32_t length = static_cast<int32_t>(random() % 600) - 50;
      std::memcpy(&block[20], &length, 4);
    }
    TQM_ReportStruct record;
    record.SetIntern(block);
    EXPECT_LE(record.GetValueCount(), 124);
    EXPECT_LE(record.GetPayload().size(), 496u);
    (void)record.GetWord();
    (void)record.GetCardinal();
    (void)record.GetTimestamp();
    (void)record.GetErrorText();
    (void)record.GetDoubles();
    (void)record.GetPhases();
    (void)record.GetInt32();
    (void)record.DoublesToText();
    (void)record.ToString();
  }
}

// Connected-user slot 1 defaults to "unknown" while index 0 reads empty, even after a set.
// Frequency channel 25 is ignored, channels 1 and 24 are stored, and index 0 reads 0. The
// frequency string lists channels 1..24 as integers, each followed by a semicolon.
TEST(DeviceInfo, DefaultsAndBoundedAccess) {
  TQM_DeviceInfo info;
  EXPECT_EQ(info.GetConnectedUser(1), "unknown");
  EXPECT_EQ(info.GetConnectedUserU2(4), "unknown");
  EXPECT_EQ(info.FSerialNumber, 0xFFFFFFFFu);
  EXPECT_EQ(info.FHardFeature, 0u);
  info.SetConnectedUser(0, "x");
  info.SetConnectedUser(5, "x");
  info.SetConnectedUserU2(2, "anna");
  EXPECT_EQ(info.GetConnectedUser(0), "");
  EXPECT_EQ(info.GetConnectedUserU2(2), "anna");
  info.SetNominalFreq(25, 1);
  info.SetNominalFreq(1, 10e6);
  info.SetNominalFreq(24, 5e6);
  EXPECT_EQ(info.GetNominalFreq(0), 0);
  EXPECT_EQ(info.GetNominalFreq(24), 5e6);
  EXPECT_EQ(info.GetNominalFreqString(),
            "10000000;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;5000000;");
}

// AddInfo refuses a record still at the default serial (returns −1) and returns the new index for
// unseen serials.
TEST(DeviceInfo, ListMergesWithoutOverwriting) {
  TQM_DeviceInfoList list;
  TQM_DeviceInfo unknown;
  EXPECT_EQ(list.AddInfo(unknown), -1);

  TQM_DeviceInfo first;
  first.FSerialNumber = 100;
  first.FIPAddress = "10.0.0.1";
  first.SetNominalFreq(1, 10e6);
  TQM_DeviceInfo other;
  other.FSerialNumber = 200;
  EXPECT_EQ(list.AddInfo(first), 0);
  EXPECT_EQ(list.AddInfo(other), 1);

  // A second record with a known serial merges in place and the count stays 2. Fields already set
  // on the stored record (IP address, frequency 1) are kept, while fields still at defaults
  // (hardware feature, peer type, frequency 2) take the new values.
  TQM_DeviceInfo again;
  again.FSerialNumber = 100;
  again.FIPAddress = "10.0.0.2";
  again.FHardFeature = 0x4001;
  again.FPeerType = ptESP;
  again.SetNominalFreq(1, 5e6);
  again.SetNominalFreq(2, 5e6);
  EXPECT_EQ(list.AddInfo(again), 0);
  ASSERT_EQ(list.Count(), 2);
  const TQM_DeviceInfo* merged = list.GetInfo(100);
  ASSERT_NE(merged, nullptr);
  EXPECT_EQ(merged->FIPAddress, "10.0.0.1");
  EXPECT_EQ(merged->FHardFeature, 0x4001u);
  EXPECT_EQ(merged->FPeerType, ptESP);
  EXPECT_EQ(merged->GetNominalFreq(1), 10e6);
  EXPECT_EQ(merged->GetNominalFreq(2), 5e6);
  // Each stored record carries its list index in FIndex.
  EXPECT_EQ(list.GetInfo(200)->FIndex, 1);
  EXPECT_EQ(list.GetInfo(300), nullptr);
}

// Four flags as a string of '0' and '1', all set by default. FromText ignores text shorter than
// four characters, Clear zeroes every flag, and SetDefault restores a default-constructed value.
TEST(DebugSettings, TextForm) {
  TDebugSettings settings;
  EXPECT_EQ(settings.ToText(), "1111");
  settings.FromText("0101");
  EXPECT_EQ(settings.ToText(), "0101");
  settings.FromText("000");
  EXPECT_EQ(settings.ToText(), "0101") << "too short: unchanged";
  settings.Clear();
  EXPECT_EQ(settings.ToText(), "0000");
  settings.SetDefault();
  EXPECT_EQ(settings, TDebugSettings{});
}

// FromBytes reads a two-byte length high byte first, a two-byte header, then content. Fewer than
// four bytes reset Len, Header and Content, so the old content is cleared. Content is the length
// minus the two header bytes, cut to the bytes present: length 4 with three bytes gives "ab", and
// length 0xFFFF takes what remains.
TEST(FpgaReport, ParsesOnlyTheBytesPresent) {
  struct Case {
    std::string bytes;
    uint16_t len;
    uint16_t header;
    std::string content;
  };
  const Case cases[] = {
      {"", 0, 0, ""},
      {Bytes({0, 5, 0x12}), 0, 0, ""},
      {Bytes({0, 2, 0x12, 0x34}), 2, 0x1234, ""},
      {Bytes({0, 4, 0x12, 0x34, 'a', 'b', 'c'}), 4, 0x1234, "ab"},
      {Bytes({0xFF, 0xFF, 0x12, 0x34, 'a', 'b'}), 0xFFFF, 0x1234, "ab"},
  };
  for (const Case& c : cases) {
    TQM_FpgaReport report;
    report.Content = "old";
    report.FromBytes(c.bytes);
    EXPECT_EQ(report.Len, c.len);
    EXPECT_EQ(report.Header, c.header);
    EXPECT_EQ(report.Content, c.content);
  }
  TQM_FpgaReport report;
  // ToBytes writes the length as header plus content (2 + 2 = 4), and adding kOwnReportBit turns
  // header 0x0101 into 0x8101. Debug text is the length in decimal, then header and content in
  // hex.
  report.Header = 0x0101 | TQM_FpgaReport::kOwnReportBit;
  report.Content = Bytes({0xAB, 0x01});
  EXPECT_EQ(report.ToBytes(), Bytes({0, 4, 0x81, 0x01, 0xAB, 0x01}));
  EXPECT_EQ(report.ToDebugText(), "4 8101 AB01");
}

// Text form: channels are separated by '/', each written as nominal;LO;flag. Nonzero numbers carry
// 12 decimals with the format's decimal separator, and zero is written as a bare 0.
TEST(OHRSettings, TextFormRoundTripsAndRejectsBadEntries) {
  TOHRSettings settings;
  settings.FormatSettings = NumberFormat{',', '.'};
  settings.OHRChannels[0] = TOHRSetting{10e6, 9.9e6, 1, true};
  settings.OHRChannels[1] = TOHRSetting{5e6, 0, 1, false};
  const std::string text = settings.ToText();
  EXPECT_EQ(text.substr(0, 70),
            "10000000,000000000000;9900000,000000000000;1/5000000,000000000000;0;0/");
  TOHRSettings parsed;
  parsed.FormatSettings = NumberFormat{',', '.'};
  ASSERT_TRUE(parsed.FromText(text)) << parsed.ErrorStr;
  EXPECT_EQ(parsed, settings);

  // With this format both '.' and ',' read as decimal points. The flag alone does not enable a
  // channel: the third entry has flag 1 but LO 0, so it stays disabled.
  ASSERT_TRUE(parsed.FromText("10.5;9.5;1/7;1;0/3,5;0;1"));
  EXPECT_EQ(parsed.OHRChannels[0].NomFreq, 10.5);
  EXPECT_TRUE(parsed.OHRChannels[0].enabled);
  EXPECT_FALSE(parsed.OHRChannels[1].enabled) << "flag 0";
  EXPECT_EQ(parsed.OHRChannels[2].NomFreq, 3.5);
  EXPECT_FALSE(parsed.OHRChannels[2].enabled) << "LO frequency 0";

  // A channel with two fields fails the whole parse with "Format error", but channels parsed
  // before it keep their new values, so FromText is not all-or-nothing.
  EXPECT_FALSE(parsed.FromText("10;9;1/10;9"));
  EXPECT_EQ(parsed.ErrorStr, "Format error");
  EXPECT_EQ(parsed.OHRChannels[0].NomFreq, 10) << "entries before the bad one are kept";
  EXPECT_FALSE(parsed.FromText("10;x;1"));
  EXPECT_EQ(parsed.ErrorStr, "'x' is not a valid floating point value");
}

// An enabled channel with no frequencies still writes flag 1, and every channel up to the array
// size is written, even when all zero.
TEST(OHRSettings, ChannelsWithoutFrequenciesReadAsZeros) {
  TOHRSettings settings;
  settings.OHRChannels[1].enabled = true;
  settings.OHRChannels[2].NomFreq = 5;
  std::string expected = "0;0;0/0;0;1/5,000000000000;0;0";
  for (size_t i = 3; i < settings.OHRChannels.size(); ++i) expected += "/0;0;0";
  settings.FormatSettings = NumberFormat{',', '.'};
  EXPECT_EQ(settings.ToText(), expected);
}

// Channel 1 (10e6 over 9e6) gets factor 10, channel 7 with LO above nominal gets 1, and the
// disabled channel 24 gets 1e7. OHRChannelCount counts only the two enabled channels.
TEST(OHRSettings, FactorsAndDeviceBlock) {
  TOHRSettings settings;
  settings.OHRChannels[0] = TOHRSetting{10e6, 9e6, 1, true};
  settings.OHRChannels[6] = TOHRSetting{9e6, 10e6, 1, true};
  settings.OHRChannels[23] = TOHRSetting{1.5, 0.5, 1, false};
  settings.UpdateFactors();
  EXPECT_EQ(settings.OHRChannels[0].Factor, 10.0L);
  EXPECT_EQ(settings.OHRChannels[6].Factor, 1.0L) << "LO above nominal";
  EXPECT_EQ(settings.OHRChannels[23].Factor, 1e7L);
  EXPECT_EQ(settings.OHRChannelCount, 2);

  // The device block has four 128-byte groups, each opening with its group number from 1. Next
  // come six channels of 17 bytes: nominal double, LO double and enabled byte. Channel 24 is sixth
  // in group 4 at 384 + 1 + 5 × 17, and bytes 103..127 of each group (after 1 + 6 × 17) stay zero.
  const auto block = settings.ToDeviceBlock();
  for (size_t group = 0; group < 4; ++group) EXPECT_EQ(block[group * 128], group + 1);
  double value = 0;
  std::memcpy(&value, &block[1], 8);
  EXPECT_EQ(value, 10e6);
  std::memcpy(&value, &block[9], 8);
  EXPECT_EQ(value, 9e6);
  EXPECT_EQ(block[17], 1);
  std::memcpy(&value, &block[128 + 1], 8);
  EXPECT_EQ(value, 9e6) << "channel 7 opens the second group";
  std::memcpy(&value, &block[384 + 1 + 5 * 17], 8);
  EXPECT_EQ(value, 1.5);
  EXPECT_EQ(block[384 + 1 + 5 * 17 + 16], 0);
  for (size_t i = 103; i < 128; ++i) EXPECT_EQ(block[384 + i], 0) << i;
}

}  // namespace
}  // namespace orb
