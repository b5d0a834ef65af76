/*
 * Forwards stream events to the device: received bytes go into its receive buffer, inserted frames
 * go to the buffer and the binary recording, and report headers go to its ORC state.
 */
#include "devices/network/DeviceStreamSink.h"

#include "debuglog/LogUnit.h"

namespace orb {

void TDeviceStreamSink::WriteData(std::span<const uint8_t> bytes) {
  FDevice.StoreReceived(bytes, FOverflowText);
}

void TDeviceStreamSink::InsertMessage(std::string_view frame) {
  FDevice.ReceiveBuffer().InsertAnsiString(frame);
  FDevice.SaveBinaryData({reinterpret_cast<const uint8_t*>(frame.data()), frame.size()});
}

void TDeviceStreamSink::SetReportHeader(uint32_t header, uint8_t channelCount) {
  FDevice.SetORCReportHeader(header);
  FDevice.SetORCChannelCount(channelCount);
}

void TDeviceStreamSink::DebugText(std::string_view text) {
  if (FDevice.LogId() >= 0) LogDebug(FDevice.LogId() + 2, text);
}

}  // namespace orb
