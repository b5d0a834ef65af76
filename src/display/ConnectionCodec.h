#pragma once
// What the connection dialog holds, turned into a connection string and back.
// The dialog keeps one TConnectionEntries; BuildOpenString makes the string a
// session opens, BuildDisplayString the same for the eye (or what is still
// missing), ParseOpenString fills the entries from a stored string. The rules
// for typed addresses, ports and server fields live here too, so that the
// dialog only moves text between fields and these functions.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orb {

// The device types the dialog offers, by tag.
enum TSessionKind : int { skCounter = 0, skSnmpMonitor = 1, skLabJack = 2, skORC2 = 3 };

constexpr const char* kDefaultBaudText = "115200";
constexpr const char* kDefaultDataPort = "9999";
constexpr const char* kNoLabJackDevices = "No LabJack devices found";
constexpr const char* kNetworkAddressMissing = "Network address missing";
constexpr int kDefaultCanNode = 15;

struct TConnectionEntries {
  int SessionType = skCounter;
  int ConnectionType = 0;  // TConnectionType
  int UserId = 0;          // 0: "Default", else 1..4
  std::string UsbDevice;   // the device name; for LabJack modules the serial number
  std::string SerialPort;
  std::string Baud = kDefaultBaudText;
  std::string Host;     // the host name typed for a network device, empty for an address
  std::string Address;  // the resolved or typed IPv4 address
  std::string Port = kDefaultDataPort;
  std::string LabJackAddress;
  std::string Server;  // "address:port" or an address
  std::string ArchivePeriod;
  std::string FileName;
  bool FileLoop = false;
  bool FileWait = false;
  int CanNode = kDefaultCanNode;
  int CanChannel = 0;
  bool CanORC2 = false;
  bool DemoData = true;  // "None / Demo": "Demo Data" rather than "No Connection"
};

// How many entries the device lists of the dialog hold, for the display texts.
struct TDeviceListSizes {
  int Usb = 0;
  int Serial = 0;
};

std::string BuildOpenString(const TConnectionEntries& entries);
std::string BuildDisplayString(const TConnectionEntries& entries, const TDeviceListSizes& lists);

// Fills the connection part of `entries` from `openString`. A network
// address comes back in Address as typed (host name or IPv4 text), for the
// caller to run CheckRemoteIP on.
void ParseOpenString(std::string_view openString, TConnectionEntries& entries);

// Device type 3 is offered as 0.
int NormalSessionType(int sessionType);
// Connection types the dialog cannot show become the device type's default.
int NormalConnectionType(int connectionType, int sessionType);

// "ctUSB" … "ctDemoNone" for the debug lines.
std::string ConnectionTypeName(int connectionType);

bool IsIPv4(std::string_view text);
// Empty or 0..65535.
bool IsPortText(std::string_view text);
// IPv4 + ":" + port, or a bare IPv4 address.
bool SplitServerField(std::string_view text, std::string& address, std::string& port);

// The outcome of checking a typed device address.
struct TAddressCheck {
  bool Ok = false;
  std::string Host;     // set when a name was resolved
  std::string Address;  // the IPv4 address taken
  std::string Error;    // shown under the field
};

// The addresses of a host name, or an error text.
using TResolveHost = std::function<bool(const std::string& name, std::vector<std::string>& addresses,
                                        std::string& error)>;
// Picks one of several addresses; none when the user cancels.
using TChooseAddress = std::function<std::optional<std::string>(const std::string& host,
                                                                const std::vector<std::string>& addresses)>;

TAddressCheck CheckRemoteIP(std::string_view text, const TResolveHost& resolve, const TChooseAddress& choose);

// The typing rules of the address, port and server fields: the character to
// insert, or none when the key is refused (the caller beeps).
enum class TConnectionField { Address, Port, Server };
std::optional<char> FilterFieldKey(TConnectionField field, char key);

}  // namespace orb
