#pragma once
// A source that reads another instance's data server: live ("TCP:") or a
// stored span replayed hour by hour ("ARCHIVE:"). The receiver does the
// network work; this device only puts what it delivers into the receive
// buffer as records the remote decoders read back.

#include <memory>
#include <optional>
#include <string>

#include "devices/QM_BaseDevice.h"
#include "devices/remote/QM_TcpReceiver.h"

namespace orb {

class TQM_TcpDevice final : public TQM_BaseDevice {
 public:
  // Live stream of `address`:`port`.
  TQM_TcpDevice(int logId, const std::string& address, uint16_t port, int multiId, IClock& clock,
                std::shared_ptr<TEvent> receiveEvent, const TReceiverOptions& options = {});
  // Replay from `startLocal` to `endLocal` (none: up to now).
  TQM_TcpDevice(int logId, const std::string& address, uint16_t port, TDateTime startLocal,
                std::optional<TDateTime> endLocal, int multiId, IClock& clock,
                std::shared_ptr<TEvent> receiveEvent, const TReceiverOptions& options = {});
  ~TQM_TcpDevice() override;

  TQM_Result OpenPort(std::string& message) override;
  void ClosePort() override;
  // Commands are never sent to a data server.
  TQM_Result DeviceWrite(std::string_view bytes) override;
  bool CheckDeviceClosed() override;
  std::string ToString() const override;

  bool IsArchive() const { return DevType() == QM_TCP_Archive; }
  TQM_TcpReceiver& Receiver() { return *FReceiver; }
  TArchiveProgress ArchiveProgress() const { return FReceiver->ArchiveProgress(); }

 private:
  void OnReceived(const std::string& data);
  void WriteRecord(std::string_view bytes);

  TDateTime FStartTime{};
  std::optional<TDateTime> FEndTime;
  std::string FRecord;  // reused for every live line
  // What an ended archive still had buffered at the last check.
  size_t FBufferedAtEnd = 0;
  std::unique_ptr<TQM_TcpReceiver> FReceiver;
};

}  // namespace orb
