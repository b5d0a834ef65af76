// Kernel device events taken apart, and what the windows hear of them.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/DeviceNotifier.h"
#include "support/TempFolder.h"

namespace orb::test {
namespace {

using namespace std::string_literals;

std::optional<TUevent> Parse(const std::string& bytes) { return ParseUevent(std::span<const char>(bytes)); }

TEST(UeventTest, DatagramsAreTakenApartWithinTheirBytes) {
  const auto event = Parse("add@/devices/usb1/1-1\0ACTION=add\0SUBSYSTEM=usb\0PRODUCT=1fc9/3/100\0EMPTY=\0"s);
  ASSERT_TRUE(event);
  EXPECT_EQ(event->Action, "add");
  EXPECT_EQ(event->Field("DEVPATH"), "/devices/usb1/1-1");  // from the head when not a field
  EXPECT_EQ(event->Field("PRODUCT"), "1fc9/3/100");
  EXPECT_EQ(event->Field("EMPTY"), "");
  EXPECT_EQ(event->Field("MISSING"), "");

  // The last field needs no terminator; fields without "=" or key are skipped.
  const auto cut = Parse("remove@/d\0NOEQUALS\0=value\0DEVNAME=ttyACM0"s);
  ASSERT_TRUE(cut);
  EXPECT_EQ(cut->Field("DEVNAME"), "ttyACM0");
  EXPECT_EQ(cut->Fields.size(), 2u);  // DEVNAME and DEVPATH

  for (const std::string& rejected : {""s, "\0"s, "add\0SUBSYSTEM=usb\0"s, "@/devices\0"s, "add@\0"s,
                                      "libudev\0\xfe\xed\xca\xfe"s}) {
    EXPECT_FALSE(Parse(rejected)) << rejected;
  }
}

TEST(UeventTest, UsbDevicesAndPortsBecomeDeviceEvents) {
  TTempFolder sys;
  // A CDC counter: the USB device folder names vendor, product and serial;
  // its tty sits two levels below.
  const std::string device = "/devices/pci0000:00/usb1/1-2";
  std::filesystem::create_directories(sys / "devices/pci0000:00/usb1/1-2/1-2:1.0/tty/ttyACM0");
  WriteFile(sys / ("devices/pci0000:00/usb1/1-2/idVendor"), "1fc9\n");
  WriteFile(sys / ("devices/pci0000:00/usb1/1-2/idProduct"), "0003\n");
  WriteFile(sys / ("devices/pci0000:00/usb1/1-2/serial"), "00A1B2C3_Lab\n");
  WriteFile(sys / ("devices/pci0000:00/usb1/1-2/1-2:1.0/tty/ttyACM0/dev"), "166:0\n");

  struct TCase {
    std::string Bytes;
    bool Event;
    bool Attached = false;
    std::string Name = {};
    uint16_t Vendor = 0;
    uint16_t Product = 0;
    std::string Serial = {};
  };
  const TCase cases[] = {
      {"add@x\0SUBSYSTEM=tty\0DEVNAME=ttyACM0\0DEVPATH="s + device + "/1-2:1.0/tty/ttyACM0\0"s, true, true,
       "/dev/ttyACM0", 0x1FC9, 3, "00A1B2C3_Lab"},
      // Removed: sysfs has nothing left to say.
      {"remove@x\0SUBSYSTEM=tty\0DEVNAME=ttyACM1\0DEVPATH=/devices/gone/tty/ttyACM1\0"s, true, false,
       "/dev/ttyACM1", 0, 0, ""},
      {"add@x\0SUBSYSTEM=usb\0DEVTYPE=usb_device\0PRODUCT=1fc9/3/100\0DEVNAME=bus/usb/001/004\0DEVPATH="s +
           device + "\0"s,
       true, true, "/dev/bus/usb/001/004", 0x1FC9, 3, "00A1B2C3_Lab"},
      {"remove@x\0SUBSYSTEM=usb\0DEVTYPE=usb_device\0PRODUCT=403/6001/600\0DEVPATH=/devices/usb1/1-3\0"s, true,
       false, "", 0x0403, 0x6001, ""},
      // A product that is no hexadecimal id leaves the ids unknown.
      {"add@x\0SUBSYSTEM=usb\0DEVTYPE=usb_device\0PRODUCT=zz/1/1\0DEVPATH=/devices/usb1/1-4\0"s, true, true, "", 0,
       0, ""},
      {"add@x\0SUBSYSTEM=usb\0DEVTYPE=usb_device\0PRODUCT=12345/1/1\0DEVPATH=/devices/usb1/1-4\0"s, true, true,
       "", 0, 0, ""},
      // Not for the windows: interfaces, other actions and subsystems,
      // virtual terminals, ttys without a node.
      {"add@x\0SUBSYSTEM=usb\0DEVTYPE=usb_interface\0DEVPATH="s + device + "/1-2:1.0\0"s, false},
      {"bind@x\0SUBSYSTEM=usb\0DEVTYPE=usb_device\0DEVPATH="s + device + "\0"s, false},
      {"add@x\0SUBSYSTEM=block\0DEVNAME=sda\0DEVPATH=/devices/sda\0"s, false},
      {"add@x\0SUBSYSTEM=tty\0DEVNAME=tty5\0DEVPATH=/devices/virtual/tty/tty5\0"s, false},
      {"add@x\0SUBSYSTEM=tty\0DEVPATH=/devices/x/tty/ttyS0\0"s, false},
  };
  for (const TCase& c : cases) {
    const auto uevent = Parse(c.Bytes);
    ASSERT_TRUE(uevent) << c.Bytes;
    const auto event = DeviceEventOf(*uevent, sys.Path());
    ASSERT_EQ(event.has_value(), c.Event) << c.Bytes;
    if (!event) continue;
    EXPECT_EQ(event->Attached, c.Attached) << c.Bytes;
    EXPECT_EQ(event->Name, c.Name) << c.Bytes;
    EXPECT_EQ(event->VendorId, c.Vendor) << c.Bytes;
    EXPECT_EQ(event->ProductId, c.Product) << c.Bytes;
    EXPECT_EQ(event->Serial, c.Serial) << c.Bytes;
  }
}

// A device path that climbs out of the sysfs root is refused, so nothing
// outside it is read.
TEST(UeventTest, ADevicePathThatClimbsOutOfSysfsIsRefused) {
  TTempFolder outside;
  WriteFile(outside / "idVendor", "1fc9\n");
  TTempFolder sys;
  std::filesystem::create_directories(sys / "devices");
  const std::string climb = "/devices/../../" + outside.Path().filename().string() + "/tty/ttyACM0";
  for (const std::string& path : {climb, "/devices/.."s}) {
    const auto uevent = Parse("add@x\0SUBSYSTEM=tty\0DEVNAME=ttyACM0\0DEVPATH="s + path + "\0"s);
    ASSERT_TRUE(uevent);
    EXPECT_FALSE(DeviceEventOf(*uevent, sys.Path())) << path;
  }
}

}  // namespace
}  // namespace orb::test
