#pragma once
// USB devices and serial ports that arrive and leave. The Linux backend
// reads the kernel's device events from a netlink socket; the windows read
// that socket when it becomes readable and hand each event on. The event
// text is taken apart here with every length checked, and the vendor and
// product of a port are looked up in sysfs above the port's device path.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace orb {

struct TDeviceEvent {
  bool Attached = false;   // false: removed
  std::string Subsystem;   // "usb" or "tty"
  std::string Name;        // the device node ("/dev/ttyACM0"); empty when there is none
  std::string PortPath;    // the device path under /sys
  uint16_t VendorId = 0;   // 0: unknown
  uint16_t ProductId = 0;
  std::string Serial;      // the device's serial number string; empty when unknown
};

// One kernel event: "ACTION@DEVPATH" and the "KEY=VALUE" fields after it.
struct TUevent {
  std::string Action;
  std::map<std::string, std::string, std::less<>> Fields;
  std::string_view Field(std::string_view key) const;
};

// Takes one datagram apart; none when it is not a kernel device event.
std::optional<TUevent> ParseUevent(std::span<const char> bytes);

// An "add" or "remove" of a USB device or a tty as the windows see it; none
// for other subsystems, actions and USB interfaces. `sysRoot` is "/sys" on
// a running system: vendor, product and serial of a port come from the
// first folder above its device path that names a vendor (only while the
// device is there).
std::optional<TDeviceEvent> DeviceEventOf(const TUevent& uevent, const std::filesystem::path& sysRoot);

// "add /dev/ttyACM0 1234:5678 /devices/..." for the debug log.
std::string DescribeDeviceEvent(const TDeviceEvent& event);

class IDeviceNotifier {
 public:
  using TOnEvent = std::function<void(const TDeviceEvent&)>;
  virtual ~IDeviceNotifier() = default;
  // Called on the thread that owns the notifier, once per event.
  virtual void SetOnEvent(TOnEvent onEvent) = 0;
};

// The kernel's device events: a netlink socket bound to the kernel's group.
// Not available in some containers; Open then fails and nothing arrives.
class TUeventSocket {
 public:
  TUeventSocket() = default;
  ~TUeventSocket();
  TUeventSocket(const TUeventSocket&) = delete;
  TUeventSocket& operator=(const TUeventSocket&) = delete;

  bool Open(std::string& error);
  // -1 while not open.
  int Handle() const { return FSocket; }
  // One waiting datagram (without blocking); none when there is none or it
  // is not a kernel event.
  std::optional<TUevent> Read();

 private:
  int FSocket = -1;
};

}  // namespace orb
