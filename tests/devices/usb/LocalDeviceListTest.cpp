// The local device list: serial strings taken apart, display names and
// bootloaders, and the walk through a fixture sysfs tree.
#include "devices/usb/LocalDeviceList.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/TempFolder.h"

namespace orb {
namespace {

namespace fs = std::filesystem;

// A leading eight-hex-digit serial gives the number, and text after the underscore gives the
// nickname. The display name is that nickname, or "USB: " with the serial or, when there is none,
// the port name. The product is appended in parentheses only in the rows that show it.
TEST(LocalDeviceTest, SerialStringsDisplayNamesAndBootloaders) {
  struct TCase {
    const char* serial;
    uint16_t pid;
    const char* product;
    uint32_t number;
    const char* nick;
    const char* display;
  } cases[] = {
      {"00BC614E_Lab2", 1, "ORC", 0x00BC614E, "Lab2", "Lab2"},
      {"00BC614E", 1, "ORC", 0x00BC614E, "", "USB: 00BC614E"},
      {"V1.0", 1, "ORC", kNoSerialNumber, "", "USB: V1.0"},
      {"ORC2-0001_x", 1, "ORC", kNoSerialNumber, "x", "x"},
      {"12G4_y", 1, "ORC", kNoSerialNumber, "y", "y"},
      {"", 1, "ORC", kNoSerialNumber, "", "USB: hidraw3"},
      {"", 4, "Loader", kNoSerialNumber, "", "USB: hidraw3 (Loader)"},
      {"0000002A", 1553, "ORC Bootloader", 0x2A, "", "USB: 0000002A (ORC Bootloader)"},
      {"0000002A", 1553, "ORC", 0x2A, "", "USB: 0000002A"},
  };
  for (const TCase& c : cases) {
    TLocalDevice device{.Type = QM_HID, .Path = "/dev/hidraw3", .PortName = "hidraw3", .VendorId = 0x1FC9,
                        .ProductId = c.pid, .SerialString = c.serial, .Product = c.product};
    EXPECT_EQ(device.SerialNumber(), c.number) << c.serial;
    EXPECT_EQ(device.NickName(), c.nick) << c.serial;
    EXPECT_EQ(device.DisplayName(), c.display) << c.serial;
  }
  TLocalDevice cdc{.Type = QM_CDC, .Path = "/dev/ttyACM0", .PortName = "ttyACM0", .SerialString = "00000007_Bench"};
  // For a CDC device, the port name follows the nickname in parentheses.
  EXPECT_EQ(cdc.DisplayName(), "Bench (ttyACM0)");
}

class LocalDeviceListTest : public ::testing::Test {
 protected:
  // A USB device folder with its attributes and the node folder below it,
  // linked from the class folder as sysfs does.
  void UsbNode(const std::string& device, const std::string& below, const std::string& cls, const std::string& node,
               const std::string& vid, const std::string& pid, const std::string& serial, const std::string& product) {
    // The tree is built under a temporary folder, so the list reads this fixture rather than the
    // real sysfs.
    const fs::path usb = FSys / "devices/pci0000:00/usb1" / device;
    fs::create_directories(usb / below / node);
    // Attribute files end in a newline, as sysfs gives them.
    test::WriteFile(usb / "idVendor", vid + "\n");
    test::WriteFile(usb / "idProduct", pid + "\n");
    // An empty serial writes no serial file, as in the Loader row.
    if (!serial.empty()) test::WriteFile(usb / "serial", serial + "\n");
    test::WriteFile(usb / "product", product + "\n");
    test::WriteFile(usb / "manufacturer", "Maker\n");
    Link(usb / below / node, cls, node);
  }
  void Link(const fs::path& target, const std::string& cls, const std::string& node) {
    fs::create_directories(FSys / "class" / cls);
    // Class entries are directory symlinks to the node folder, so the list reaches the USB
    // attributes by following them.
    fs::create_directory_symlink(target, FSys / "class" / cls / node);
  }

  test::TTempFolder FFolder;
  fs::path FSys = FFolder / "sys";
};

TEST_F(LocalDeviceListTest, WalksTheTreeForCountersAndSerialPorts) {
  UsbNode("1-1", "1-1:1.0/tty", "tty", "ttyACM0", "1fc9", "0001", "00BC614E_Lab", "ORC");
  UsbNode("1-2", "1-2:1.0/0003:1FC9:0004.0001/hidraw", "hidraw", "hidraw0", "1fc9", "0004", "", "Loader");
  // A HID node with another vendor id, which a list created for 0x1FC9 leaves out.
  UsbNode("1-3", "1-3:1.0/0003:046D:C077.0002/hidraw", "hidraw", "hidraw1", "046d", "c077", "", "Mouse");
  // A serial port has hardware behind it; a virtual terminal has none.
  const fs::path uart = FSys / "devices/platform/serial8250/tty/ttyS0";
  fs::create_directories(uart);
  fs::create_directory_symlink(FSys / "devices/platform/serial8250", uart / "device");
  Link(uart, "tty", "ttyS0");
  fs::create_directories(FSys / "devices/virtual/tty/tty1");
  Link(FSys / "devices/virtual/tty/tty1", "tty", "tty1");

  TQM_LocalDeviceList list;
  // Creates the list for vendor 0x1FC9, reading sysfs from FSys and building device paths under
  // /dev.
  list.Create(-1, FSys, "/dev", 0x1FC9);
  // Three items: hidraw0, ttyACM0 and ttyS0; hidraw1 has the wrong vendor, and tty1 has no device
  // link.
  ASSERT_EQ(list.Items().size(), 3u);
  // Items come in the order HID, then CDC, then plain serial ports.
  const TLocalDevice& hid = list.Items()[0];
  EXPECT_EQ(hid.Type, QM_HID);
  EXPECT_EQ(hid.Path, "/dev/hidraw0");
  EXPECT_TRUE(hid.Bootloader());
  const TLocalDevice& cdc = list.Items()[1];
  EXPECT_EQ(cdc.Type, QM_CDC);
  EXPECT_EQ(cdc.PortName, "ttyACM0");
  EXPECT_EQ(cdc.VendorId, 0x1FC9);
  EXPECT_EQ(cdc.ProductId, 1);
  EXPECT_EQ(cdc.SerialNumber(), 0x00BC614Eu);
  EXPECT_EQ(cdc.Manufacturer, "Maker");
  EXPECT_EQ(list.Items()[2].Type, QM_Serial);
  EXPECT_EQ(list.Items()[2].Path, "/dev/ttyS0");
  EXPECT_TRUE(list.Contains("/dev/ttyACM0"));
  EXPECT_FALSE(list.Contains("/dev/hidraw1"));
  EXPECT_EQ(list.IndexOfEqualItem(cdc), 1);
  // Text joins type-prefixed display names with "; " in item order, leaving out the serial port.
  EXPECT_EQ(list.Text(), "HID: USB: hidraw0 (Loader); CDC: Lab (ttyACM0)");
}

}  // namespace
}  // namespace orb
