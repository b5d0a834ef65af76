#pragma once
// A source whose device plays a script of records: the factory creates a
// device of the chosen type whose decoder hands out one scripted record
// per call (none when the script is empty).

#include <deque>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "FakeConnectionEnvironment.h"
#include "sources/DeviceFactory.h"
#include "sources/QM_SourceItem.h"

namespace orb::test {

// The services of a source list that makes its devices with `factory`.
inline TSourceServices SourceServicesOf(IDeviceFactory& factory,
                                        const IConnectionEnvironment& machine, IClock& clock) {
  TSourceServices services;
  services.Factory = &factory;
  services.Environment = &machine;
  services.Clock = &clock;
  return services;
}

class TScriptedDevice final : public TQM_BaseDevice {
 public:
  TScriptedDevice(const TDeviceContext& context, TQM_DeviceType type, TQM_PeerType peer,
                  int firmware, uint32_t serialNumber)
      : TQM_BaseDevice(context.LogId, type, context.MultiId, *context.Clock, context.ReceiveEvent) {
    Identity().InitPeerType(peer);
    Identity().SetFirmwareVersionNumber(firmware);
    Identity().SetSerialNumberValue(serialNumber);
  }
  TQM_Result OpenPort(std::string&) override { return QM_No_Err; }
  void ClosePort() override { ++Closed; }
  TQM_Result DeviceWrite(std::string_view bytes) override {
    if (ThrowOnWrite) throw std::runtime_error("scripted write failure");
    Written.emplace_back(bytes);
    return QM_No_Err;
  }
  // The link watch: a lost link (port closed) comes back when it may.
  bool CheckDeviceClosed() override {
    ++Watched;
    if (!PortIsOpened() && ReopensLink) SetPortIsOpened(true);
    return !PortIsOpened();
  }
  bool ReopensLostLink() const override { return ReopensLink; }
  bool ReopensLink = false;
  int Watched = 0;
  bool ThrowOnWrite = false;
  int Closed = 0;
  std::vector<std::string> Written;  // every write, in order
};

// What a library outside the standard's exception classes might throw.
struct TForeignFailure {};

class TScriptedDecoder final : public TReportDecoder {
 public:
  TScriptedDecoder(std::deque<TQM_ReportStruct>& script, const bool& throwOnRead,
                   const bool& throwForeign)
      : FScript(script), FThrowOnRead(throwOnRead), FThrowForeign(throwForeign) {}
  std::string_view Name() const override { return "Script"; }
  TQM_Result GetReport(TQM_ReportDevice&, std::string&) override { return QM_No_Err; }
  void GetReportStruct(TQM_ReportDevice& device, TQM_ReportStruct& record) override {
    if (FThrowOnRead) throw std::runtime_error("scripted read failure");
    if (FThrowForeign) throw TForeignFailure{};
    // Nothing there: the device's link watch runs, as in a real read.
    if (FScript.empty()) {
      device.Device().CheckDeviceClosed();
      return;
    }
    record = FScript.front();
    FScript.pop_front();
  }

 private:
  std::deque<TQM_ReportStruct>& FScript;
  const bool& FThrowOnRead;
  const bool& FThrowForeign;
};

class TScriptedFactory final : public IDeviceFactory {
 public:
  TQM_Result Create(const TDeviceTarget&, const TConnectionString&, const TDeviceContext& context,
                    TCreatedDevice& created, std::string&) override {
    auto device = std::make_unique<TScriptedDevice>(context, Type, Peer, Firmware, SerialNumber);
    if (!UserTable.empty()) device->Identity().SetUserConnected(UserTable);
    if (!FPGAVersion.empty()) device->Identity().SetFFPGAVersion(FPGAVersion);
    Last = device.get();
    created.Device = std::move(device);
    created.Decoder = std::make_unique<TScriptedDecoder>(Script, ThrowOnRead, ThrowForeign);
    return QM_No_Err;
  }
  TQM_DeviceType Type = QM_Remote;
  TQM_PeerType Peer = ptColdfire;
  int Firmware = 0;
  std::string UserTable;    // the counter's 16-byte table of connected users
  std::string FPGAVersion;  // "YYMMDD.CC" of the counter's version
  uint32_t SerialNumber = 0xFFFFFFFF;  // unknown
  std::deque<TQM_ReportStruct> Script;
  bool ThrowOnRead = false;  // every read of the decoder throws
  bool ThrowForeign = false;  // every read throws something not a std::exception
  TScriptedDevice* Last = nullptr;
};

// A connected source on a scripted device ("10.0.0.1" names it).
struct TScriptedSource {
  explicit TScriptedSource(IClock& clock, TQM_DeviceType type = QM_Remote) {
    factory.Type = type;
    services.Factory = &factory;
    services.Environment = &machine;
    services.Clock = &clock;
    source = std::make_unique<TSourceItem>(0, true, std::make_shared<TEvent>(clock), services);
  }
  TQM_Result Open(std::string& message) {
    return source->OpenConnectionString("10.0.0.1 ReportStruct", false, message);
  }

  TFakeConnectionEnvironment machine;
  TScriptedFactory factory;
  TSourceServices services;
  std::unique_ptr<TSourceItem> source;
};

}  // namespace orb::test
