// A device's identity, through the device that owns it (its type and link
// kind decide some of the rules).
#include "devices/DeviceIdentity.h"

#include <gtest/gtest.h>

#include <string>

#include "devices/LoopbackTransport.h"
#include "protocol/BinaryFixtures.h"

namespace orb {
namespace {

using test::Bytes;
using test::TLoopbackTransport;

// ---- Identity ---------------------------------------------------------------------------

struct FpgaCase {
  // Text is the FPGA version string, Firmware the firmware version number set before it, and
  // Expected the FPGA type it should yield.
  const char* Text;
  TQM_PeerType Peer;
  int Firmware;
  TQM_FPGAType Expected;
};

// The rejected texts show the accepted form YYMMDD.CC: a digit year not after the clock's year, a
// month from 1 to 12, a day from 1 to 31, and a hex code in upper or lower case. In the valid
// ColdFire cases the type follows firmware and year. Firmware 72 with year 22 gives Altera, 73
// with 22 gives MicroSemi, 73 with 21 gives Altera and 80 with 26 gives MicroSemi. The ESP case
// gives MicroSemi.
TEST(DeviceIdentity, FpgaVersionSetsTheTypeOnlyForValidDates) {
  // The fake clock stands in 2026.
  const FpgaCase cases[] = {
      {"", ptColdfire, 73, ft_unknown},
      {"FFFFFF.FF", ptColdfire, 73, ft_unknown},
      {"270101.01", ptColdfire, 73, ft_unknown},  // a year in the future
      {"221301.01", ptColdfire, 73, ft_unknown},  // month 13
      {"220100.01", ptColdfire, 73, ft_unknown},  // day 0
      {"220132.01", ptColdfire, 73, ft_unknown},  // day 32
      {"220101.XZ", ptColdfire, 73, ft_unknown},  // code not hex
      {"2201", ptColdfire, 73, ft_unknown},       // too short
      {"2a0101.01", ptColdfire, 73, ft_unknown},
      {"220101.0A", ptColdfire, 72, ft_Altera},
      {"220101.0A", ptColdfire, 73, ft_MicroSemi},
      {"210101.0A", ptColdfire, 73, ft_Altera},
      {"260101.0a", ptColdfire, 80, ft_MicroSemi},
      {"210101.0A", ptESP, 0, ft_MicroSemi},
  };
  for (const FpgaCase& c : cases) {
    TFakeClock clock;
    TLoopbackTransport device(clock, QM_HID, c.Peer);
    device.Identity().SetFirmwareVersionNumber(c.Firmware);
    device.Identity().SetFFPGAVersion(c.Text);
    EXPECT_EQ(device.Identity().FPGAtype(), c.Expected) << c.Text << " fw " << c.Firmware;
    // The text is kept as given even when it is rejected.
    EXPECT_EQ(device.Identity().FPGAVersion(), c.Text);
  }
}

TEST(DeviceIdentity, HardFeature32CarriesItsLowWordAndDeviceInfoNeedsASerial) {
  TFakeClock clock;
  TLoopbackTransport device(clock, QM_HID, ptESP);
  EXPECT_EQ(device.Identity().GetDeviceInfo(), nullptr);
  device.Identity().SetHardFeature32(0x00024001);
  // HardFeature keeps only the low 16 bits (0x00024001 gives 0x4001), while the device info below
  // holds all 32.
  EXPECT_EQ(device.Identity().HardFeature(), 0x4001);
  device.Identity().SetSerialNumberValue(0x12345678);
  EXPECT_TRUE(device.Identity().SerialNumberRead());
  // Device info exists only once a serial number has been set.
  const auto info = device.Identity().GetDeviceInfo();
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->FSerialNumber, 0x12345678u);
  EXPECT_EQ(info->FPeerType, ptESP);
  EXPECT_EQ(info->FHardFeature, 0x00024001u);
}

TEST(DeviceIdentity, OnlyFileDevicesLearnThePeerFromTheData) {
  TFakeClock clock;
  TLoopbackTransport usb(clock, QM_HID, ptColdfire);
  usb.Identity().SetPeerType(ptESP);
  // A link device keeps the peer type it was created with.
  EXPECT_EQ(usb.PeerType(), ptColdfire);
  TLoopbackTransport file(clock, QM_BinFile, ptUnknown);
  file.Identity().SetPeerType(ptESP);
  EXPECT_EQ(file.PeerType(), ptESP);
}

// ---- Connected users ---------------------------------------------------------------------

struct UsersCase {
  const char* Name;
  TQM_DeviceType Type;
  TQM_PeerType Peer;
  std::string Entries;
  std::string Expected;
};

// Entries is read in 4-byte steps, and each complete step makes one numbered entry: 16 bytes give
// four entries, 6 bytes give one. ESP reads an entry little-endian and ColdFire big-endian. The
// values 2, 3 and 4 name usb, can and serial, zero prints ---, and any other value prints as an
// IPv4 address. "(me)" marks the kind of the device's own link or, for a remote device, an address
// found in the second argument's list.
TEST(ConnectedUsers, EntriesByKindByteOrderAndOwnLink) {
  const std::string zero(4, '\0');
  const UsersCase cases[] = {
      {"all empty", QM_HID, ptColdfire, std::string(16, '\0'), "  1: ---  2: ---  3: ---  4: ---"},
      {"esp little-endian usb", QM_HID, ptESP, Bytes({2, 0, 0, 0}) + zero + zero + zero,
       "  1: usb (me)  2: ---  3: ---  4: ---"},
      {"coldfire big-endian kinds", QM_CAN_Rack, ptColdfire,
       Bytes({0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4}) + zero,
       "  1: usb  2: can (me)  3: serial  4: ---"},
      {"coldfire reads 02000000 as an address", QM_HID, ptColdfire,
       Bytes({2, 0, 0, 0}) + zero + zero + zero, "  1: 2.0.0.0  2: ---  3: ---  4: ---"},
      {"serial me", QM_Serial, ptESP, Bytes({4, 0, 0, 0}), "  1: serial (me)"},
      {"address of this host", QM_Remote, ptColdfire, Bytes({192, 168, 1, 4, 10, 0, 0, 9}),
       "  1: 192.168.1.4 (me)  2: 10.0.0.9"},
      {"partial entry ignored", QM_HID, ptColdfire, Bytes({0, 0, 0, 0, 1, 2}), "  1: ---"},
  };
  for (const UsersCase& c : cases) {
    TFakeClock clock;
    TLoopbackTransport device(clock, c.Type, c.Peer);
    EXPECT_EQ(
        device.Identity().ConvertConnectedUsersBinToAnsi(c.Entries, "192.168.1.4, 172.16.0.1"),
        c.Expected)
        << c.Name;
  }
}

TEST(ConnectedUsers, TextOfSixteenBytesElseCleared) {
  TFakeClock clock;
  TLoopbackTransport device(clock, QM_HID, ptColdfire);
  device.Identity().SetUserConnected(Bytes({0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 4, 10, 1, 2, 3}));
  // The 16 bytes give four fields (an empty one, USB, Serial and an address), each followed by
  // padding spaces.
  EXPECT_EQ(device.Identity().UserConnected(),
            "Connected: ---     USB     Serial     10.1.2.3     ");
  device.Identity().SetUserConnected("short");
  // A shorter text clears the field.
  EXPECT_EQ(device.Identity().UserConnected(), "");
}

}  // namespace
}  // namespace orb
