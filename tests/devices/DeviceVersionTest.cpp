/*
 * Checks the version-text parsers. ParseColdfireVersion splits a ColdFire line of the form "model:
 * firmware CF date / fpga / ..." into fields, and which fields it fills depends on the firmware
 * number. VersionStringOf cuts the version text out of a VERSION message. ParseEspVersion takes an
 * ESP line apart and records one complaint for each bad part. VersionUserId and
 * VersionSerialNumber each read a single field from a raw VERSION text.
 */
#include "devices/DeviceVersion.h"

#include <gtest/gtest.h>

namespace orb {
namespace {

// One table row: the input text and every field ParseColdfireVersion is expected to yield. A
// Version of -1, an empty string or nullopt marks a field the text does not supply.
struct ColdfireCase {
  const char* Text;
  bool HasModel;
  uint16_t HardFeature;
  int Version;
  const char* Date;
  const char* Fpga;
  std::optional<uint32_t> Serial;
  const char* IP;
};

TEST(ColdfireVersion, FieldsByModelAndFirmware) {
  // The rows cover firmware below 40, 40..49, 50 and above with and without the address part, the
  // hex-serial search, unknown or raw models, a missing firmware number, text without a model, and
  // empty text.
  const ColdfireCase cases[] = {
      // Firmware 39: no serial number.
      {"ORC: 39US CF 2010-01-02 / 100101.01 / 0000ABCD / 10.0.0.1 / User1", true, 0x0007, 39,
       "2010-01-02", "100101.01", std::nullopt, ""},
      // 40..49: serial number, no address.
      {"OR40: 45F CF 2015-01-01 / 150101.01 / 0000ABCD / 10.0.0.1 / User1", true, 0x4008, 45,
       "2015-01-01", "150101.01", 0xABCD, ""},
      // 50 and more with more than four parts: the address too.
      {"ORC: 56US CF 2021-03-04 / 7 / 12AB34CD / 192.168.1.5 / User2", true, 0x0007, 56,
       "2021-03-04", "7", 0x12AB34CD, "192.168.1.5"},
      {"ORC: 56US CF 2021-03-04 / 7 / 12AB34CD / 192.168.1.5", true, 0x0007, 56, "2021-03-04", "7",
       0x12AB34CD, ""},
      // The first part from the third on that reads as hex is the serial number.
      {"LTV: 60 CF d / f / zz / 0012 / ip", true, 0x0002, 60, "d", "f", 0x12, "0012"},
      {"ORD: 70 CF x / f / 1", true, 0x2001, 70, "x", "f", 1, ""},
      {"RawORC: 50S CF x", true, 0x0005, 50, "x", "", std::nullopt, ""},
      {"XYZ: 50 CF x", true, 0x8000, 50, "x", "", std::nullopt, ""},
      {"ORC: CF x", true, 0x0001, -1, "x", "", std::nullopt, ""},
      {"just text", false, 0, -1, "", "", std::nullopt, ""},
      {"", false, 0, -1, "", "", std::nullopt, ""},
  };
  for (const ColdfireCase& c : cases) {
    const TColdfireVersion v = ParseColdfireVersion(c.Text);
    // The raw text is kept unchanged in every case, the empty one included.
    EXPECT_EQ(v.Text, c.Text);
    // Streaming the input text into each failure tells which table row went wrong.
    EXPECT_EQ(v.HasModel, c.HasModel) << c.Text;
    EXPECT_EQ(v.HardFeature, c.HardFeature) << c.Text;
    EXPECT_EQ(v.Version, c.Version) << c.Text;
    EXPECT_EQ(v.FirmwareDate, c.Date) << c.Text;
    EXPECT_EQ(v.FPGAVersion, c.Fpga) << c.Text;
    EXPECT_EQ(v.SerialNumber, c.Serial) << c.Text;
    EXPECT_EQ(v.IP, c.IP) << c.Text;
  }
}

TEST(ColdfireVersion, VersionStringOfAMessage) {
  // Only the part after "VERSION:" up to the line end is returned. A bare "VERSION" or text
  // without that prefix gives an empty string.
  EXPECT_EQ(VersionStringOf("VERSION:ORC: 56 CF x\r\n"), "ORC: 56 CF x");
  EXPECT_EQ(VersionStringOf("VERSION"), "");
  EXPECT_EQ(VersionStringOf("no version"), "");
}

TEST(EspVersion, CompleteText) {
  // Parts are separated by " / ". The IP is hex text that comes out as a dotted quad with its
  // lowest byte first, so 0501A8C0 gives 192.168.1.5.
  const TEspVersion v = ParseEspVersion(
      "ORC2 4Ch / 1A2B3C4D 3 / FW: ORC2-1.14 2023-05-01 / HW:230101.0A / IP: 0501A8C0");
  EXPECT_TRUE(v.Valid());
  EXPECT_TRUE(v.Complaints.empty());
  EXPECT_EQ(v.HardFeatureText, "ORC2 4Ch");
  EXPECT_EQ(v.SerialNumber, 0x1A2B3C4Du);
  EXPECT_EQ(v.UserId, 3);
  EXPECT_EQ(v.FirmwareText, "ORC2-1.14 2023-05-01");
  EXPECT_EQ(v.Major, 1);
  EXPECT_EQ(v.Minor, 14);
  // Version is 100 times the major plus the minor, so 1.14 gives 114.
  EXPECT_EQ(v.Version, 114);
  EXPECT_EQ(v.FirmwareDate, "2023-05-01");
  EXPECT_EQ(v.FPGAVersion, "230101.0A");
  EXPECT_EQ(v.IP, "192.168.1.5");
}

TEST(EspVersion, BadPartsAreSkippedAndValidityNeedsTheMinor) {
  // A bad part adds the complaint "invalid <field>=<part>" and is skipped, in the order the parts
  // appear. The result stays valid as long as the firmware minor was read, so a text without an FW
  // part, or with a malformed one, is invalid.
  const struct {
    const char* Text;
    bool Valid;
    std::vector<std::string> Complaints;
  } cases[] = {
      {"X / zz 3 / FW: A-2.05 d / HW:h / IP: 1", true, {"invalid SerialNumber=zz 3"}},
      {"X / 12 / FW: A-2.05", true, {"invalid UserID=12"}},
      {"X / 12 3 / FW A-1.2 / HW h / IP: x",
       false,
       {"invalid FW=FW A-1.2", "invalid HW=HW h", "invalid IP=IP: x"}},
      {"X / 12 3 / FW: A-1.", false, {"invalid FW=FW: A-1."}},
      {"X / 12 3 / FW: A1.2", false, {"invalid FW=FW: A1.2"}},
      {"X / 12 3 / FW: A-66166661.16", false, {"invalid FW=FW: A-66166661.16"}},  // 100 x major overflows
      {"X", false, {}},
  };
  for (const auto& c : cases) {
    const TEspVersion v = ParseEspVersion(c.Text);
    EXPECT_EQ(v.Valid(), c.Valid) << c.Text;
    EXPECT_EQ(v.Complaints, c.Complaints) << c.Text;
  }
}

TEST(VersionText, UserIdAndSerialNumber) {
  // The user id is read only from a text that starts with "VERSION", and only when digits follow
  // "User".
  EXPECT_EQ(VersionUserId("VERSION ORC: 56 / a / b / User3"), 3);
  EXPECT_EQ(VersionUserId("VERSION ORC: 56 / User"), std::nullopt);
  EXPECT_EQ(VersionUserId("VERSION ORC: 56 / Userx"), std::nullopt);
  EXPECT_EQ(VersionUserId("ORC: 56 / User3"), std::nullopt);
  // The serial number is the third part, read as hex. A text with only two parts has none.
  EXPECT_EQ(VersionSerialNumber("VERSION ORC: 56 / 7 / 00C0FFEE / x"), 0x00C0FFEEu);
  EXPECT_EQ(VersionSerialNumber("VERSION ORC: 56 / 7"), std::nullopt);
}

}  // namespace
}  // namespace orb
