#include "devices/remote/RemoteDecoders.h"

#include <algorithm>

#include "debuglog/LogUnit.h"
#include "platform/NumberFormat.h"
#include "protocol/QM_TextUtils.h"

namespace orb {

bool TTcpLineDecoder::NextLine(TQM_ReportDevice& device, TQM_Result& error, std::string& message) {
  error = QM_No_Err;
  TQM_BaseDevice& base = device.Device();
  const size_t amount = base.BufferAmount();
  if (amount == 0) {
    error = device.CheckDeviceError(message);
    return false;
  }
  const size_t head = std::min(amount, kLiveRecordHead);
  if (!base.PeekAnsi(head, FPeek)) return false;
  std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(FPeek.data()), FPeek.size());
  if (FMissingBF) {
    // Bytes up to the next record start are dropped once, with one log line.
    std::string all;
    base.PeekAnsi(std::min(amount, size_t{255}), all);
    const std::span<const uint8_t> window(reinterpret_cast<const uint8_t*>(all.data()), all.size());
    const size_t skip = window.front() == 0x01 ? 0 : LiveResyncCount(window);
    if (skip > 0) {
      LogErrorText(base.LogId(), device.DbgTag() + ".TCPGetReport.missingBF überlesen (" +
                                     IntToText(static_cast<int64_t>(skip)) + "): " + all.substr(0, skip));
      base.ConfirmPeekedData(skip);
      if (skip == window.size()) return false;
    }
    FMissingBF = false;
    return false;  // the next call reads the record
  }
  const TBufferedRecord record = ParseLiveRecord(bytes);
  if (record.Status == TRecordStatus::FormatError) {
    FMissingBF = true;
    error = QM_Err_BadFormat;
    message = "GetReport: Format error, no TCP string: " + FPeek;
    LogErrorText(base.LogId(), device.DbgTag() + ".TCPGetReport.FormatError s=" + BytesToHex(FPeek));
    return false;
  }
  if (record.Status == TRecordStatus::Incomplete) {
    // The head is there; is the whole line?
    const TBufferedRecord whole = [&] {
      std::string all;
      base.PeekAnsi(std::min(amount, kMaxLiveLine + kLiveRecordHead), all);
      FPeek = std::move(all);
      return ParseLiveRecord(std::span(reinterpret_cast<const uint8_t*>(FPeek.data()), FPeek.size()));
    }();
    if (whole.Status != TRecordStatus::Record) return false;
    FLine.assign(FPeek, whole.Offset, whole.Length);
    base.ConfirmPeekedData(whole.Consumed);
    return true;
  }
  FLine.assign(FPeek, record.Offset, record.Length);
  base.ConfirmPeekedData(record.Consumed);
  return true;
}

TQM_Result TArchiveRecordDecoder::ReadFrame(TQM_ReportDevice& device, std::string& report) {
  report.clear();
  TQM_BaseDevice& base = device.Device();
  uint8_t length = 0;
  if (!base.PeekChar(length)) {
    return PendingError(device, report);
  }
  const std::span<uint8_t> record = std::span(FScratch).first(size_t{length} + 1);
  // A record the receiver split between two chunks: the rest is coming,
  // so it is read on a later call (no error: nothing is wrong).
  if (!base.PeekData(record)) return QM_No_Err;
  base.ConfirmPeekedData(record.size());
  report.assign(reinterpret_cast<const char*>(record.data()) + 1, length);
  return QM_No_Err;
}

}  // namespace orb
