#pragma once
// What the data-link decoder of a network counter hands its bytes and news
// to. The network device implements it over its buffers, recording, error
// slot and logs; tests implement it with plain containers.
#include <cstdint>
#include <span>
#include <string_view>

#include "protocol/QM_CommonTypes.h"

namespace orb {

class INetworkStreamSink {
 public:
  virtual ~INetworkStreamSink() = default;

  // Measurement data for the receive buffer and the recording: the payload
  // of a CDC block, or a whole ESP block.
  virtual void WriteData(std::span<const uint8_t> bytes) = 0;
  // A framed message put in front of the next frame in the receive buffer.
  virtual void InsertMessage(std::string_view frame) = 0;
  virtual void ClearReceived() = 0;
  // The receive buffer is told that bytes of the stream were dropped.
  virtual void MarkDropped() = 0;
  virtual void WriteTools(std::span<const uint8_t> bytes) = 0;

  virtual void PeerDetected(TQM_PeerType peer) = 0;
  // Useful data arrived (the data-flow watch restarts).
  virtual void DataArrived() = 0;
  virtual void UserIdChanged(uint8_t userId) = 0;
  virtual void PendingAmount(uint32_t amount) = 0;
  // Data were lost across a reconnect (QM_Err_Reconnected with this message).
  virtual void DataLost(std::string_view message) = 0;
  virtual void HardFeatures(uint32_t features) = 0;

  // The command answer the device waits for, and its end.
  virtual TCmdResponseType AwaitedResponse() const = 0;
  virtual void EndAwaitedResponse() = 0;
  // First byte of the last command sent.
  virtual uint8_t LastCommandByte() const = 0;
  virtual bool FlagVersion() const = 0;
  virtual int FirmwareVersion() const = 0;
  virtual bool Option7019() const = 0;
  // The report header of the last measurement block (0xFFFF unknown).
  virtual uint32_t ReportHeader() const = 0;
  virtual void SetReportHeader(uint32_t header, uint8_t channelCount) = 0;

  virtual void Log(std::string_view line) = 0;
  virtual bool LowLevelLog() const = 0;
  virtual bool StreamLogEnabled() const = 0;
  virtual void StreamLog(std::string_view line) = 0;
  // The text of a counter's debug block ('~').
  virtual void DebugText(std::string_view text) = 0;
};

}  // namespace orb
