#pragma once
// The part of a stream sink that a device answers from its own state:
// buffers, recording, command pacing, identity and the debug log. The
// network and serial devices derive from it and add what differs between
// them (the data-flow watch, user numbers, the log prefix).
#include <string>

#include "devices/QM_BaseDevice.h"
#include "devices/network/NetworkStreamSink.h"

namespace orb {

class TDeviceStreamSink : public INetworkStreamSink {
 public:
  void WriteData(std::span<const uint8_t> bytes) override;
  void InsertMessage(std::string_view frame) override;
  void ClearReceived() override { FDevice.ReceiveBuffer().Clear(); }
  void MarkDropped() override { FDevice.ReceiveBuffer().SetReceivedDataIgnored(); }
  void WriteTools(std::span<const uint8_t> bytes) override { FDevice.ToolsBuffer().Write(bytes); }
  void DataLost(std::string_view message) override { FDevice.SetError(QM_Err_Reconnected, message); }
  void HardFeatures(uint32_t features) override { FDevice.Identity().SetHardFeature32(features); }
  TCmdResponseType AwaitedResponse() const override { return FDevice.Pacing().CmdResponse(); }
  void EndAwaitedResponse() override { FDevice.Pacing().SetCmdResponse(crt_none); }
  bool FlagVersion() const override { return FDevice.Identity().FlagVersion() != 0; }
  int FirmwareVersion() const override { return FDevice.Identity().FirmwareVersionNumber(); }
  bool Option7019() const override { return FDevice.Opt7019(); }
  uint32_t ReportHeader() const override { return FDevice.ORCReportHeader(); }
  void SetReportHeader(uint32_t header, uint8_t channelCount) override;
  bool LowLevelLog() const override { return FDevice.LowLevelLog(); }
  // A counter's debug blocks go to the source's stream debug log.
  void DebugText(std::string_view text) override;

 protected:
  // `overflowText` is the error of a full receive buffer.
  TDeviceStreamSink(TQM_BaseDevice& device, std::string overflowText)
      : FDevice(device), FOverflowText(std::move(overflowText)) {}

 private:
  TQM_BaseDevice& FDevice;
  const std::string FOverflowText;
};

}  // namespace orb
