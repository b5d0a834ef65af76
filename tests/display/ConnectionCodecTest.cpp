/*
 * Tests the codec between the connection dialog's entries and two strings: the open string a
 * source is opened with, and the display string shown to the user. Each connection type number and
 * session type is built, parsed back and rebuilt, so the parse must reproduce what the build
 * reads. Further tests cover messages for missing fields, strings stored in other forms,
 * normalisation of types, field validation and key filtering. Host name resolution and address
 * choice come in as callbacks, so they run without a network.
 */
#include "display/ConnectionCodec.h"

#include <gtest/gtest.h>

#include <map>

namespace orb {
namespace {

// Sets only the two type numbers. Every other field keeps its default, and the session type
// defaults to skCounter.
TConnectionEntries Entries(int connectionType, int sessionType = skCounter) {
  TConnectionEntries entries;
  entries.ConnectionType = connectionType;
  entries.SessionType = sessionType;
  return entries;
}

// Name labels the trace. The two strings are what BuildOpenString and BuildDisplayString must give
// for Entries.
struct TCodecCase {
  const char* Name;
  TConnectionEntries Entries;
  const char* OpenString;
  const char* Display;
};

// The cases reuse one entries value, so a case that does not reset it inherits the previous case's
// fields.
std::vector<TCodecCase> CodecCases() {
  std::vector<TCodecCase> cases;
  auto add = [&](const char* name, TConnectionEntries entries, const char* open, const char* display) {
    cases.push_back({name, std::move(entries), open, display});
  };
  TConnectionEntries e = Entries(0);
  e.UsbDevice = "ORC-1234";
  add("usb", e, "ORC-1234", "ORC-1234");
  e = Entries(0, skLabJack);
  e.UsbDevice = "470012345";
  // A LabJack session on USB prefixes the device with "LabJack-T4: ".
  add("usb labjack", e, "LabJack-T4: 470012345", "LabJack-T4: 470012345");
  e = Entries(1);
  e.SerialPort = "/dev/ttyUSB0";
  e.Baud = "9600";
  e.UserId = 2;
  // The user id goes into the open string only, never into the display string.
  add("serial with user id", e, "/dev/ttyUSB0:9600 USERID=2", "/dev/ttyUSB0:9600");
  e = Entries(2);
  e.Address = "192.168.1.20";
  // With Port left at its default, the open string ends in :9999.
  add("network address", e, "192.168.1.20:9999", "192.168.1.20:9999");
  e.Host = "orc2-lab";
  e.Port = "";
  // Host is added to the previous address and Port is cleared. The open string then names the host
  // with no port, while the display still shows the address.
  add("network host without port", e, "HOST:/orc2-lab", "192.168.1.20");
  e = Entries(2, skSnmpMonitor);
  e.Address = "10.0.0.7";
  add("network monitor", e, "TCW122B-CM: 10.0.0.7", "TCW122B-CM: 10.0.0.7");
  e = Entries(2, skLabJack);
  e.LabJackAddress = "10.0.0.9";
  // A network LabJack uses LabJackAddress, not Address.
  add("network labjack", e, "LabJack-T4: 10.0.0.9", "LabJack-T4: 10.0.0.9");
  e = Entries(3);
  e.Server = "127.0.0.1:4000";
  add("server", e, "TCP:127.0.0.1:4000", "TCP:127.0.0.1:4000");
  e = Entries(6);
  e.Server = "127.0.0.1:4001";
  e.ArchivePeriod = "2026-01-01 2026-01-02";
  add("archive", e, "ARCHIVE:127.0.0.1:4001 2026-01-01 2026-01-02", "ARCHIVE:127.0.0.1:4001 2026-01-01 2026-01-02");
  e = Entries(4);
  e.FileName = "/data/run 1.bin";
  e.FileLoop = true;
  e.FileWait = true;
  // A blank inside the file name stays as it is. Each set flag appends its keyword.
  add("file", e, "/data/run 1.bin LOOP_FOR_EVER WAIT_INTERVAL", "/data/run 1.bin LOOP_FOR_EVER WAIT_INTERVAL");
  e = Entries(5);
  e.CanNode = 3;
  e.CanChannel = 1;
  e.CanORC2 = true;
  // The node is written as one hex digit, so 15 becomes F, and TYPE is 0x21 for ORC2 and 0x20
  // otherwise. The display shows only "CAN:RACK".
  add("can", e, "CAN:RACK3 CHANNEL1 TYPE=0x21", "CAN:RACK");
  e.CanNode = 15;
  e.CanORC2 = false;
  add("can node F", e, "CAN:RACKF CHANNEL1 TYPE=0x20", "CAN:RACK");
  add("demo counter", Entries(8), "DemoData", "DemoData");
  add("demo monitor", Entries(8, skSnmpMonitor), "DemoSensor", "DemoSensor");
  add("demo labjack", Entries(8, skLabJack), "LabJack-T4: DemoSensor", "LabJack-T4: DemoSensor");
  e = Entries(8);
  e.DemoData = false;
  // Connection type 8 with DemoData off gives "none" rather than a demo source.
  add("no connection", e, "none", "none");
  return cases;
}

TEST(ConnectionCodec, BuildsEveryTypeAndReadsItBack) {
  for (const TCodecCase& c : CodecCases()) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(BuildOpenString(c.Entries), c.OpenString);
    // Empty device list sizes are enough when every needed field is filled.
    EXPECT_EQ(BuildDisplayString(c.Entries, {}), c.Display);
    // Read back into entries that remember other values, as the dialog's do.
    TConnectionEntries back = Entries(c.Entries.ConnectionType, c.Entries.SessionType);
    // The entries start with flags opposite to the case's and UserId 4. The parse must set these
    // from the string, not keep them.
    back.FileLoop = !c.Entries.FileLoop;
    back.DemoData = !c.Entries.DemoData;
    back.UserId = 4;
    ParseOpenString(c.OpenString, back);
    // A resolved name comes back as the name, for the dialog to resolve again.
    if (!c.Entries.Host.empty()) {
      EXPECT_EQ(back.Address, c.Entries.Host);
      back.Host = c.Entries.Host;
      back.Address = c.Entries.Address;
    }
    EXPECT_EQ(BuildOpenString(back), c.OpenString);
    // A string without USERID must leave UserId at the case's default, not 4.
    EXPECT_EQ(back.UserId, c.Entries.UserId);
  }
}

TEST(ConnectionCodec, MissingPartsGiveNoStringAndSayWhatIsMissing) {
  struct TMissing {
    int ConnectionType;
    int SessionType;
    TDeviceListSizes Lists;
    const char* Display;
  };
  // The first list size counts USB devices and the second serial ports. A non-zero count with no
  // selection gives the "selected" message instead of the "found" one.
  const TMissing cases[] = {
      {0, skCounter, {0, 0}, "No Q+M devices found on USB"},
      {0, skCounter, {2, 0}, "No Q+M device selected on USB"},
      {1, skCounter, {0, 0}, "No serial ports found"},
      {1, skCounter, {0, 3}, "No serial port selected"},
      {2, skCounter, {}, "Network address missing"},
      {2, skLabJack, {}, "No LabJack devices found"},
      {3, skCounter, {}, "TCP server address missing"},
      {6, skCounter, {}, "TCP archive address missing"},
      {4, skCounter, {}, "Filename missing"},
  };
  for (const TMissing& c : cases) {
    SCOPED_TRACE(c.Display);
    TConnectionEntries entries = Entries(c.ConnectionType, c.SessionType);
    // A user id alone must not produce an open string.
    entries.UserId = 2;
    EXPECT_EQ(BuildOpenString(entries), "");
    EXPECT_EQ(BuildDisplayString(entries, c.Lists), c.Display);
  }
  // A port without an address is no string a source could open.
  TConnectionEntries network = Entries(2);
  network.Port = "9999";
  EXPECT_EQ(BuildOpenString(network), "");
  TConnectionEntries labJack = Entries(2, skLabJack);
  // The placeholder text for no LabJack devices is not taken as an address.
  labJack.LabJackAddress = kNoLabJackDevices;
  EXPECT_EQ(BuildOpenString(labJack), "");
}

TEST(ConnectionCodec, ReadsStoredStringsOfOtherForms) {
  TConnectionEntries entries = Entries(6);
  // An archive period containing 'T' separated times is kept whole after the first blank.
  ParseOpenString("ARCHIVE:10.1.2.3:4711 2026-03-01T00:00 2026-03-02T00:00", entries);
  EXPECT_EQ(entries.Server, "10.1.2.3:4711");
  EXPECT_EQ(entries.ArchivePeriod, "2026-03-01T00:00 2026-03-02T00:00");

  entries = Entries(1);
  ParseOpenString("/dev/ttyS0", entries);
  EXPECT_EQ(entries.SerialPort, "/dev/ttyS0");
  // A serial string without a baud rate gets 115200.
  EXPECT_EQ(entries.Baud, "115200");

  entries = Entries(2);
  // An "ORC2:/" string gives the address with an empty port, and the USERID in it is not taken.
  ParseOpenString("ORC2:/192.168.0.5 USERID=9", entries);
  EXPECT_EQ(entries.Address, "192.168.0.5");
  EXPECT_EQ(entries.Port, "");
  EXPECT_EQ(entries.UserId, 0);

  entries = Entries(5);
  // A node that is not a hex digit falls back to kDefaultCanNode, channel 0 and not ORC2.
  ParseOpenString("CAN:RACKz", entries);
  EXPECT_EQ(entries.CanNode, kDefaultCanNode);
  EXPECT_EQ(entries.CanChannel, 0);
  EXPECT_FALSE(entries.CanORC2);
}

TEST(ConnectionCodec, NormalisesTypesTheDialogCannotShow) {
  // Each of these pairs a type the dialog cannot show with the one it shows instead. Type 8 with a
  // LabJack session becomes 2, while a monitor keeps 8.
  EXPECT_EQ(NormalSessionType(skORC2), skCounter);
  EXPECT_EQ(NormalConnectionType(9, skCounter), 0);
  EXPECT_EQ(NormalConnectionType(9, skSnmpMonitor), 2);
  EXPECT_EQ(NormalConnectionType(7, skCounter), 0);
  EXPECT_EQ(NormalConnectionType(8, skLabJack), 2);
  EXPECT_EQ(NormalConnectionType(8, skSnmpMonitor), 8);
  EXPECT_EQ(ConnectionTypeName(3), "ctTCPServer");
}

TEST(ConnectionCodec, FieldRules) {
  // Surrounding blanks are allowed. A valid address needs exactly four non-empty numeric parts,
  // each at most 255.
  EXPECT_TRUE(IsIPv4(" 192.168.1.1 "));
  for (const char* bad : {"192.168.1.300", "1.2.3", "1.2.3.4.5", "1..2.3", "1.2.3.a", ""}) {
    EXPECT_FALSE(IsIPv4(bad)) << bad;
  }
  // An empty port is accepted. Otherwise only 0 to 65535 is.
  EXPECT_TRUE(IsPortText(""));
  EXPECT_TRUE(IsPortText("65535"));
  EXPECT_FALSE(IsPortText("65536"));
  EXPECT_FALSE(IsPortText("-1"));
  std::string address;
  std::string port;
  // The port is optional, but a trailing colon or a port above 65535 is refused.
  EXPECT_TRUE(SplitServerField("10.0.0.1:80", address, port));
  EXPECT_EQ(port, "80");
  EXPECT_TRUE(SplitServerField("10.0.0.1", address, port));
  EXPECT_FALSE(SplitServerField("10.0.0.1:", address, port));
  EXPECT_FALSE(SplitServerField("10.0.0.1:70000", address, port));

  using F = TConnectionField;
  // A comma typed into an address or server field becomes a dot, and nullopt means the key is
  // dropped. Addresses allow letters but not ':', ports allow only digits, and servers allow ':'
  // but not letters.
  EXPECT_EQ(FilterFieldKey(F::Address, ','), '.');
  EXPECT_EQ(FilterFieldKey(F::Address, 'x'), 'x');
  EXPECT_EQ(FilterFieldKey(F::Address, ':'), std::nullopt);
  EXPECT_EQ(FilterFieldKey(F::Port, '7'), '7');
  EXPECT_EQ(FilterFieldKey(F::Port, '.'), std::nullopt);
  EXPECT_EQ(FilterFieldKey(F::Server, ':'), ':');
  EXPECT_EQ(FilterFieldKey(F::Server, ','), '.');
  EXPECT_EQ(FilterFieldKey(F::Server, 'a'), std::nullopt);
}

TEST(ConnectionCodec, ChecksTypedAddresses) {
  const std::map<std::string, std::vector<std::string>> hosts = {
      {"lab", {"10.0.0.1"}}, {"twin", {"10.0.0.2", "10.0.0.3"}}, {"void", {}}};
  // Unknown names fail with the resolver's own error text, while "void" resolves to an empty list.
  const TResolveHost resolve = [&](const std::string& name, std::vector<std::string>& addresses, std::string& error) {
    const auto found = hosts.find(name);
    if (found == hosts.end()) {
      error = "Name or service not known";
      return false;
    }
    addresses = found->second;
    return true;
  };
  std::optional<std::string> choice = "10.0.0.3";
  int asked = 0;
  // Counts every call, so the test can check that only a name with several addresses asks for a
  // choice.
  const TChooseAddress choose = [&](const std::string&, const std::vector<std::string>&) {
    ++asked;
    return choice;
  };
  struct TCase {
    const char* Text;
    bool Ok;
    const char* Host;
    const char* Address;
    const char* Error;
  };
  // Empty text fails with no error. Leading blanks are dropped from an address. A malformed
  // address still gives Ok with an empty Address and "invalid IP". A name that resolves to nothing
  // gives "Host not found".
  const TCase cases[] = {
      {"", false, "", "", ""},
      {" 10.1.1.1", true, "", "10.1.1.1", ""},
      {"192.168.1.300", true, "", "", "invalid IP"},
      {"lab", true, "lab", "10.0.0.1", ""},
      {"twin", true, "twin", "10.0.0.3", ""},
      {"void", false, "", "", "Host not found"},
      {"nowhere", false, "", "", "Name or service not known"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    const TAddressCheck check = CheckRemoteIP(c.Text, resolve, choose);
    EXPECT_EQ(check.Ok, c.Ok);
    EXPECT_EQ(check.Host, c.Host);
    EXPECT_EQ(check.Address, c.Address);
    EXPECT_EQ(check.Error, c.Error);
  }
  // Only "twin" has more than one address, so the chooser was asked exactly once.
  EXPECT_EQ(asked, 1);
  choice.reset();
  // A chooser that returns no address makes the check fail with "IP not selected".
  EXPECT_EQ(CheckRemoteIP("twin", resolve, choose).Error, "IP not selected");

  // The chosen second address of a name goes into the string as the name.
  TConnectionEntries entries = Entries(2);
  const TAddressCheck twin = CheckRemoteIP("twin", resolve, [](auto&, auto& list) { return list[1]; });
  entries.Host = twin.Host;
  entries.Address = twin.Address;
  // The open string carries the host name and the default port, not the chosen address.
  EXPECT_EQ(BuildOpenString(entries), "HOST:/twin:9999");
}

}  // namespace
}  // namespace orb
