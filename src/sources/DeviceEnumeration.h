#pragma once
// What the machine offers to connect to, for the connection dialog's lists:
// serial ports and USB counters as device paths, CAN adapters as SocketCAN
// interface names. Read from a root folder so tests can build a fake one.

#include <filesystem>
#include <string>
#include <vector>

namespace orb {

struct TDeviceEnumeration {
  std::vector<std::string> Usb;     // CDC counters: /dev/ttyACM*
  std::vector<std::string> Serial;  // USB-serial adapters: /dev/ttyUSB*
  std::vector<std::string> Can;     // network interfaces of type CAN
};

// `root` is "/" on a running system; lists are sorted.
TDeviceEnumeration EnumerateDevices(const std::filesystem::path& root = "/");

}  // namespace orb
