#include "sources/DeviceFactory.h"

#include "devices/decoders/ESPDecoder.h"
#include "devices/decoders/USBDecoder.h"
#include "devices/file/FileDecoders.h"
#include "devices/file/QM_FileDevice.h"
#include "devices/simulator/DemoDecoder.h"
#include "devices/network/QM_NetworkDevice.h"
#include "devices/simulator/QM_Simulator.h"
#include "platform/SocketAddress.h"

namespace orb {
namespace {

std::string_view KindName(TDeviceKind kind) {
  switch (kind) {
    case TDeviceKind::CanRack:
      return "CAN";
    case TDeviceKind::TcpServer:
      return "TCP-Server";
    case TDeviceKind::Archive:
      return "TCP-Archive";
    case TDeviceKind::Network:
      return "Network";
    case TDeviceKind::Local:
      return "USB and serial";
    case TDeviceKind::Simulator:
      return "Simulator";
    case TDeviceKind::File:
      return "File";
  }
  return "Unknown";
}

}  // namespace

TQM_Result TDeviceFactory::Create(const TDeviceTarget& target, const TConnectionString& connection,
                                  const TDeviceContext& context, TCreatedDevice& created,
                                  std::string& message) {
  switch (target.Kind) {
    case TDeviceKind::Simulator: {
      created.Device = std::make_unique<TQM_SimulDevice>(context.LogId, context.MultiId,
                                                         *context.Clock, context.ReceiveEvent);
      created.Decoder = std::make_unique<TDemoDecoder>(*context.Host);
      return QM_No_Err;
    }
    case TDeviceKind::File: {
      auto file = std::make_unique<TQM_FileDeviceItem>(
          context.LogId, target.Address, connection.FileDataLoopForEver, context.MultiId,
          *context.Clock, context.ReceiveEvent);
      if (file->DevType() == QM_TxtFile) {
        created.Decoder = std::make_unique<TFileTextDecoder>(*file);
      } else {
        created.Decoder = std::make_unique<TFileDetectDecoder>(
            *file, BinaryStreamKinds(*context.Host, *context.Clock));
      }
      created.Device = std::move(file);
      return QM_No_Err;
    }
    case TDeviceKind::Network: {
      const std::optional<uint32_t> address = ParseIPv4(target.Address);
      if (!address) {
        message = "Not an ip address: " + target.Address;
        return QM_Err_BadFormat;
      }
      created.Device = std::make_unique<TQM_NetworkDevice>(
          context.LogId, connection.FisHost ? connection.FAddress : target.Address, *address, *context.Clock,
          context.ReceiveEvent, TNetworkDeviceOptions{.ServerPort = target.Port});
      // The data link carries the USB framing of ColdFire counters, or ESP
      // blocks, which the framing decoder hands over to the ESP decoder.
      IBinaryReportHost& host = *context.Host;
      IClock& clock = *context.Clock;
      created.Decoder = std::make_unique<TUSBDecoder>(host, true, [&host, &clock] {
        return std::make_unique<TESPDecoder>(host, clock);
      });
      return QM_No_Err;
    }
    default:
      message = std::string(KindName(target.Kind)) + " devices are not available in this build";
      return QM_DeviceNotFound;
  }
}

}  // namespace orb
