/*
 * Maps each device kind to two builders in kDeviceKinds: one makes the device from the target, the
 * connection string and the shared context, the other makes the report decoder for that device.
 * Create finds the row for the target's kind, builds the device, and builds the decoder only once
 * a device exists. A device builder that fails returns null and leaves its reason in `message`.
 */
#include "sources/DeviceFactory.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <optional>

#include "devices/can/QM_CANDevice.h"
#include "devices/decoders/ESPDecoder.h"
#include "devices/decoders/USBDecoder.h"
#include "devices/file/FileDecoders.h"
#include "devices/file/QM_FileDevice.h"
#include "devices/network/QM_NetworkDevice.h"
#include "devices/serial/QM_SerialDevice.h"
#include "devices/serial/SerialDecoder.h"
#include "devices/usb/QM_HidDevice.h"
#include "devices/usb/QM_UsbDevice.h"
#include "devices/remote/QM_TcpDevice.h"
#include "devices/remote/RemoteDecoders.h"
#include "devices/simulator/DemoDecoder.h"
#include "devices/simulator/QM_Simulator.h"
#include "platform/SocketAddress.h"

namespace orb {
namespace {

std::unique_ptr<TQM_BaseDevice> MakeSimulator(const TDeviceTarget&, const TConnectionString&,
                                              const TDeviceContext& context, std::string&) {
  // The target and connection string are not used; the simulator's setup comes from the context.
  return std::make_unique<TQM_SimulDevice>(context.LogId, context.MultiId, *context.Clock,
                                           context.ReceiveEvent, *context.Simulators);
}

std::unique_ptr<TReportDecoder> MakeDemoDecoder(TQM_BaseDevice&, const TDeviceContext& context) {
  return std::make_unique<TDemoDecoder>(*context.Host);
}

std::unique_ptr<TQM_BaseDevice> MakeFileDevice(const TDeviceTarget& target,
                                               const TConnectionString& connection,
                                               const TDeviceContext& context, std::string&) {
  return std::make_unique<TQM_FileDeviceItem>(context.LogId, target.Address,
                                              connection.FileDataLoopForEver, context.MultiId,
                                              *context.Clock, context.ReceiveEvent);
}

// Text recordings are read by lines; the binary kinds are told apart by
// their first bytes.
std::unique_ptr<TReportDecoder> MakeFileDecoder(TQM_BaseDevice& device,
                                                const TDeviceContext& context) {
  // The cast relies on the File row pairing this decoder with MakeFileDevice.
  auto& file = static_cast<TQM_FileDeviceItem&>(device);
  if (file.DevType() == QM_TxtFile) return std::make_unique<TFileTextDecoder>(file);
  return std::make_unique<TFileDetectDecoder>(file,
                                              BinaryStreamKinds(*context.Host, *context.Clock));
}

std::unique_ptr<TQM_BaseDevice> MakeNetworkDevice(const TDeviceTarget& target,
                                                  const TConnectionString& connection,
                                                  const TDeviceContext& context,
                                                  std::string& message) {
  // Only a literal IPv4 address is taken; its numeric form is passed to the device beside a name.
  const std::optional<uint32_t> address = ParseIPv4(target.Address);
  if (!address) {
    message = "Not an ip address: " + target.Address;
    return nullptr;
  }
  // With FisHost set, the name handed to the device is the connection string's address, while the
  // numeric address is still the target's.
  return std::make_unique<TQM_NetworkDevice>(
      context.LogId, connection.FisHost ? connection.FAddress : target.Address, *address,
      *context.Clock, context.ReceiveEvent, TNetworkDeviceOptions{.ServerPort = target.Port});
}

// The data link carries the USB framing of ColdFire counters, or ESP blocks,
// which the framing decoder hands over to the ESP decoder.
std::unique_ptr<TReportDecoder> MakeNetworkDecoder(TQM_BaseDevice&, const TDeviceContext& context) {
  IBinaryReportHost& host = *context.Host;
  IClock& clock = *context.Clock;
  // The ESP factory captures host and clock by reference, so the objects behind the context must
  // outlive the decoder.
  return std::make_unique<TUSBDecoder>(
      host, true, [&host, &clock] { return std::make_unique<TESPDecoder>(host, clock); });
}

// The name of the device node behind `path`; a link (udev names counters
// by id that way) counts as what it leads to.
std::string NodeName(const std::string& path) {
  std::error_code error;
  // canonical resolves every link and fails on a missing path; the empty name then matches no
  // prefix below, and the port is opened as a serial device.
  const std::filesystem::path real = std::filesystem::canonical(path, error);
  return error ? std::string() : real.filename().string();
}

// A serial or USB-CDC port, named by its path or by a symlink to it; the
// connection string may name the transport of a port whose node name does
// not tell it (a pseudo-terminal).
std::unique_ptr<TQM_BaseDevice> MakeLocalDevice(const TDeviceTarget& target, const TConnectionString&,
                                                const TDeviceContext& context, std::string&) {
  const std::string node = NodeName(target.Address);
  // kCdc forces a USB device; kByName decides by node name; any other transport skips both name
  // tests and ends at the serial device.
  const bool cdc = target.Transport == TLocalTransport::kCdc ||
                   (target.Transport == TLocalTransport::kByName && node.starts_with("ttyACM"));
  if (cdc)
    return std::make_unique<TQM_UsbDevice>(context.LogId, target.Address, *context.Clock, context.ReceiveEvent);
  // A hidraw node is recognised only by name, never by an explicit transport.
  if (target.Transport == TLocalTransport::kByName && node.starts_with("hidraw"))
    return std::make_unique<TQM_HidDevice>(context.LogId, target.Address, std::make_unique<THidrawPort>(),
                                           *context.Clock, context.ReceiveEvent);
  // The baud rate is used only on this path.
  return std::make_unique<TQM_SerialDevice>(context.LogId, target.Address, target.Baud, *context.Clock,
                                            context.ReceiveEvent);
}

// Serial ColdFire counters speak the byte-wise handshake, USB ones the USB
// framing; an ESP counter's blocks go to the ESP reader once the device has
// recognised it.
std::unique_ptr<TReportDecoder> MakeLocalDecoder(TQM_BaseDevice& device, const TDeviceContext& context) {
  IBinaryReportHost& host = *context.Host;
  IClock& clock = *context.Clock;
  auto esp = [&host, &clock] { return std::make_unique<TESPDecoder>(host, clock); };
  // The decoder follows what the built device reports, not the target's transport.
  if (device.IsUSBDevice()) return std::make_unique<TUSBDecoder>(host, true, esp);
  return std::make_unique<TSerialDecoder>(host, clock, esp);
}

// Counters behind the CAN adapter: SocketCAN's can0 stands for the adapter
// channel; all counters of the process share it.
std::unique_ptr<TQM_BaseDevice> MakeCanDevice(const TDeviceTarget& target, const TConnectionString&,
                                              const TDeviceContext& context, std::string& message) {
  // An empty message from CheckTarget means the node and channel are accepted.
  message = TQM_CANDeviceItem::CheckTarget("RACK", target.CanNode, target.CanChannel);
  if (!message.empty()) return nullptr;
  // A function-local static: made on the first CAN device and shared by reference with every later
  // one.
  static TSocketCanApi adapter;
  return std::make_unique<TQM_CANDeviceItem>(context.LogId, adapter, target.CanType, target.CanChannel,
                                             target.CanNode, *context.Clock, context.ReceiveEvent);
}

// A CAN counter's stream is framed as over USB.
std::unique_ptr<TReportDecoder> MakeCanDecoder(TQM_BaseDevice&, const TDeviceContext& context) {
  IBinaryReportHost& host = *context.Host;
  IClock& clock = *context.Clock;
  return std::make_unique<TUSBDecoder>(host, true, [&host, &clock] { return std::make_unique<TESPDecoder>(host, clock); });
}

std::unique_ptr<TQM_BaseDevice> MakeTcpDevice(const TDeviceTarget& target, const TConnectionString&,
                                              const TDeviceContext& context, std::string& message) {
  // No name lookup: a host name is refused with this message.
  if (!ParseIPv4(target.Address)) {
    message = "Not an ip address: " + target.Address;
    return nullptr;
  }
  // The TCP-Server and TCP-Archive rows share this builder; the kind chooses the constructor.
  if (target.Kind == TDeviceKind::Archive) {
    std::optional<TDateTime> end;
    // An open end is passed as an empty optional, a set end as ArchiveEnd.
    if (!target.ArchiveOpenEnd) end = target.ArchiveEnd;
    return std::make_unique<TQM_TcpDevice>(context.LogId, target.Address, target.Port,
                                           target.ArchiveStart, end, context.MultiId,
                                           *context.Clock, context.ReceiveEvent);
  }
  return std::make_unique<TQM_TcpDevice>(context.LogId, target.Address, target.Port, context.MultiId,
                                         *context.Clock, context.ReceiveEvent);
}

std::unique_ptr<TReportDecoder> MakeTcpLineDecoder(TQM_BaseDevice&, const TDeviceContext&) {
  return std::make_unique<TTcpLineDecoder>();
}

std::unique_ptr<TReportDecoder> MakeArchiveDecoder(TQM_BaseDevice&, const TDeviceContext& context) {
  return std::make_unique<TArchiveRecordDecoder>(*context.Host);
}

// Create takes the first row of a kind; Name appears in the message when a kind cannot be built.
constexpr std::array<TDeviceKindRow, 7> kDeviceKinds = {{
    {TDeviceKind::CanRack, "CAN", MakeCanDevice, MakeCanDecoder},
    {TDeviceKind::TcpServer, "TCP-Server", MakeTcpDevice, MakeTcpLineDecoder},
    {TDeviceKind::Archive, "TCP-Archive", MakeTcpDevice, MakeArchiveDecoder},
    {TDeviceKind::Network, "Network", MakeNetworkDevice, MakeNetworkDecoder},
    {TDeviceKind::Local, "USB and serial", MakeLocalDevice, MakeLocalDecoder},
    {TDeviceKind::Simulator, "Simulator", MakeSimulator, MakeDemoDecoder},
    {TDeviceKind::File, "File", MakeFileDevice, MakeFileDecoder},
}};

}  // namespace

// Exposes the table read-only, with the same rows Create searches.
std::span<const TDeviceKindRow> DeviceKinds() { return kDeviceKinds; }

TQM_Result TDeviceFactory::Create(const TDeviceTarget& target, const TConnectionString& connection,
                                  const TDeviceContext& context, TCreatedDevice& created,
                                  std::string& message) {
  const auto row =
      std::find_if(kDeviceKinds.begin(), kDeviceKinds.end(),
                   [&](const TDeviceKindRow& kind) { return kind.Kind == target.Kind; });
  // A kind absent from the table, or a row without a device builder, yields QM_DeviceNotFound and
  // a message naming it.
  if (row == kDeviceKinds.end() || row->MakeDevice == nullptr) {
    const std::string_view name = row == kDeviceKinds.end() ? "Unknown" : row->Name;
    message = std::string(name) + " devices are not available in this build";
    return QM_DeviceNotFound;
  }
  created.Device = row->MakeDevice(target, connection, context, message);
  // Every device-builder failure maps to QM_Err_BadFormat; the builder has already written the
  // reason, such as "Not an ip address: " and the address.
  if (!created.Device) return QM_Err_BadFormat;
  // The decoder is built against the device just stored in `created`, which holds both.
  created.Decoder = row->MakeDecoder(*created.Device, context);
  return QM_No_Err;
}

}  // namespace orb
