/*
 * Builds a fake root folder with /dev entries and /sys/class/net interfaces whose type files are
 * given, then checks what EnumerateDevices lists under that root. ttyACM names are listed as USB,
 * ttyUSB names as serial in sorted order, and only interfaces of type 280 as CAN. An empty root
 * yields three empty lists.
 */
#include "sources/DeviceEnumeration.h"

#include <gtest/gtest.h>

#include "support/TempFolder.h"

namespace orb {
namespace {

TEST(DeviceEnumeration, ListsPortsAndCanInterfacesOfAFakeRoot) {
  test::TTempFolder root;
  std::filesystem::create_directories(root / "dev");
  // ttyUSB1 is written before ttyUSB0 to show the serial list is sorted, and ttyS0 and null are
  // expected to be left out.
  for (const char* name : {"ttyUSB1", "ttyACM0", "ttyUSB0", "ttyS0", "null"}) test::WriteFile(root / "dev" / name, "");
  for (const auto& [name, type] : {std::pair{"can0", "280\n"}, {"vcan1", "280\n"}, {"eth0", "1\n"}, {"lo", "772\n"}}) {
    std::filesystem::create_directories(root / "sys/class/net" / name);
    test::WriteFile(root / "sys/class/net" / name / "type", type);
  }
  const TDeviceEnumeration devices = EnumerateDevices(root.Path());
  EXPECT_EQ(devices.Usb, std::vector<std::string>({"/dev/ttyACM0"}));
  EXPECT_EQ(devices.Serial, std::vector<std::string>({"/dev/ttyUSB0", "/dev/ttyUSB1"}));
  EXPECT_EQ(devices.Can, std::vector<std::string>({"can0", "vcan1"}));
}

TEST(DeviceEnumeration, AnEmptyRootHasNothing) {
  test::TTempFolder root;
  const TDeviceEnumeration devices = EnumerateDevices(root.Path());
  EXPECT_TRUE(devices.Usb.empty() && devices.Serial.empty() && devices.Can.empty());
}

}  // namespace
}  // namespace orb
