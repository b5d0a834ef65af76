/*
 * Turns kernel device datagrams into add and remove events for USB devices and tty ports.
 * TUeventSocket reads one datagram without blocking, and ParseUevent splits it into an action and
 * key/value fields. DeviceEventOf then filters by action and subsystem and fills in ids and the
 * serial, partly from sysfs. Device paths from the event are checked for ".." before they are
 * joined under the sysfs root. DescribeDeviceEvent formats the result as one log line.
 */
#include "platform/DeviceNotifier.h"

#include <linux/netlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "platform/NumberFormat.h"
#include "platform/UsbSysfs.h"

namespace orb {
namespace {

// The receive buffer size; a longer datagram arrives with MSG_TRUNC set and Read drops it.
constexpr size_t kMaxDatagram = 8192;
constexpr uint32_t kKernelGroup = 1;

// The part of `text` before the first `separator` and the rest after it.
bool Split(std::string_view text, char separator, std::string_view& head, std::string_view& tail) {
  // Only the first separator splits, so a value that holds '=' or '/' keeps it in the tail;
  // without a separator it returns false and leaves head and tail untouched.
  const size_t at = text.find(separator);
  if (at == std::string_view::npos) return false;
  head = text.substr(0, at);
  tail = text.substr(at + 1);
  return true;
}

bool ReadHexId(std::string_view text, uint16_t& id) {
  uint32_t value = 0;
  // At most four hex digits, so the value fits in 16 bits before the cast: "1a2b" gives 0x1a2b,
  // "12345" is refused.
  if (text.empty() || text.size() > 4 || !TryHexTextToUInt32(text, value)) return false;
  id = static_cast<uint16_t>(value);
  return true;
}

// Vendor, product and serial of the USB device at or above `devicePath`.
void LookUpUsbParent(const std::filesystem::path& sysRoot, std::string_view devicePath, TDeviceEvent& event) {
  const std::optional<TUsbDescriptor> found =
      UsbDeviceAbove(sysRoot, sysRoot / std::filesystem::path(devicePath).relative_path());
  if (!found) return;
  event.VendorId = found->VendorId;
  event.ProductId = found->ProductId;
  event.Serial = found->Serial;
}

bool ClimbsOut(std::string_view devicePath) {
  // Walks whole path elements, so only an element that is exactly ".." counts; a name such as
  // "a..b" does not.
  for (const auto& part : std::filesystem::path(devicePath)) {
    if (part == "..") return true;
  }
  return false;
}

}  // namespace

std::string_view TUevent::Field(std::string_view key) const {
  const auto found = Fields.find(key);
  return found == Fields.end() ? std::string_view{} : std::string_view(found->second);
}

std::optional<TUevent> ParseUevent(std::span<const char> bytes) {
  const std::string_view text(bytes.data(), bytes.size());
  // The head ends at the first NUL, or at the buffer's end when there is none; start then lies
  // past the end and the field loop does not run.
  const size_t headEnd = std::min(text.find('\0'), text.size());
  std::string_view action;
  std::string_view path;
  if (!Split(text.substr(0, headEnd), '@', action, path) || action.empty() || path.empty()) return std::nullopt;
  TUevent event;
  event.Action = action;
  size_t start = headEnd + 1;
  while (start < text.size()) {
    const size_t end = std::min(text.find('\0', start), text.size());
    std::string_view key;
    std::string_view value;
    // A field without '=' or with an empty key is skipped; a key that repeats keeps its last
    // value.
    if (Split(text.substr(start, end - start), '=', key, value) && !key.empty()) {
      event.Fields.insert_or_assign(std::string(key), std::string(value));
    }
    start = end + 1;
  }
  // The path from the "ACTION@DEVPATH" head is used only when no field gave a non-empty DEVPATH.
  if (event.Field("DEVPATH").empty()) event.Fields.insert_or_assign("DEVPATH", std::string(path));
  return event;
}

std::optional<TDeviceEvent> DeviceEventOf(const TUevent& uevent, const std::filesystem::path& sysRoot) {
  if (uevent.Action != "add" && uevent.Action != "remove") return std::nullopt;
  // Device paths are read below the sysfs root only.
  if (ClimbsOut(uevent.Field("DEVPATH"))) return std::nullopt;
  TDeviceEvent event;
  event.Attached = uevent.Action == "add";
  event.Subsystem = uevent.Field("SUBSYSTEM");
  event.PortPath = uevent.Field("DEVPATH");
  const std::string_view name = uevent.Field("DEVNAME");
  // A relative DEVNAME such as "ttyACM0" becomes "/dev/ttyACM0"; an absolute one is kept as it is.
  if (!name.empty()) event.Name = name.front() == '/' ? std::string(name) : "/dev/" + std::string(name);
  if (event.Subsystem == "usb") {
    // Only the device itself passes; USB interfaces share the subsystem but carry another DEVTYPE.
    if (uevent.Field("DEVTYPE") != "usb_device") return std::nullopt;
    // "vendor/product/release" in hexadecimal without leading zeros.
    std::string_view vendor;
    std::string_view rest;
    std::string_view product;
    std::string_view release;
    if (Split(uevent.Field("PRODUCT"), '/', vendor, rest) && Split(rest, '/', product, release)) {
      // When either id fails to parse, both are reset, so no half-known pair is reported; when
      // PRODUCT lacks two slashes, both simply stay 0.
      if (!ReadHexId(vendor, event.VendorId) || !ReadHexId(product, event.ProductId)) {
        event.VendorId = 0;
        event.ProductId = 0;
      }
    }
    if (event.Attached) {
      // The serial is read only on add, since a removed device's sysfs folder can no longer be
      // read.
      event.Serial = ReadSysAttribute(sysRoot / std::filesystem::path(event.PortPath).relative_path() / "serial");
    }
    return event;
  }
  if (event.Subsystem == "tty") {
    // Ports without a device node and virtual ttys (those under "/virtual/") are not reported.
    if (event.Name.empty() || event.PortPath.find("/virtual/") != std::string::npos) return std::nullopt;
    if (event.Attached) LookUpUsbParent(sysRoot, event.PortPath, event);
    return event;
  }
  return std::nullopt;
}

std::string DescribeDeviceEvent(const TDeviceEvent& event) {
  std::string text = event.Attached ? "add " : "remove ";
  text += event.Name.empty() ? "-" : event.Name;
  // Each id is shown as four hex digits, so an unknown device shows 0000:0000.
  text += " " + IntToHex(event.VendorId, 4) + ":" + IntToHex(event.ProductId, 4);
  if (!event.Serial.empty()) text += " serial=" + event.Serial;
  text += " " + event.PortPath;
  return text;
}

TUeventSocket::~TUeventSocket() {
  if (FSocket >= 0) ::close(FSocket);
}

bool TUeventSocket::Open(std::string& error) {
  // Opening an open socket keeps it and succeeds.
  if (FSocket >= 0) return true;
  const int handle = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_KOBJECT_UEVENT);
  if (handle < 0) {
    error = std::string("netlink socket: ") + std::strerror(errno);
    return false;
  }
  sockaddr_nl address{};
  address.nl_family = AF_NETLINK;
  address.nl_groups = kKernelGroup;
  // On a failed bind the new descriptor is closed, and FSocket stays -1.
  if (::bind(handle, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
    error = std::string("netlink bind: ") + std::strerror(errno);
    ::close(handle);
    return false;
  }
  FSocket = handle;
  return true;
}

std::optional<TUevent> TUeventSocket::Read() {
  if (FSocket < 0) return std::nullopt;
  std::array<char, kMaxDatagram> buffer{};
  sockaddr_nl sender{};
  iovec part{buffer.data(), buffer.size()};
  msghdr message{};
  message.msg_name = &sender;
  message.msg_namelen = sizeof(sender);
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  // MSG_DONTWAIT, on top of the non-blocking socket, makes an empty queue return at once with
  // received below 1.
  const ssize_t received = ::recvmsg(FSocket, &message, MSG_DONTWAIT);
  // Only the kernel (port 0) speaks on this group; a cut datagram is dropped.
  if (received <= 0 || sender.nl_pid != 0 || (message.msg_flags & MSG_TRUNC) != 0) return std::nullopt;
  // Only the received bytes are parsed, not the whole zeroed buffer.
  return ParseUevent(std::span<const char>(buffer.data(), static_cast<size_t>(received)));
}

}  // namespace orb
