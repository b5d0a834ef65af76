/*
 * Reads USB frames for the framed decoder: ReadFrame peeks the 2-byte frame start, sizes the frame
 * from it, peeks the whole frame and decodes its payload, consuming bytes only once the frame is
 * complete. Two flags carry stream state between calls: FignoreNextBF when the end byte after a
 * good frame had not arrived yet, and FmissingBF after a bad frame, which makes the next call skip
 * ahead to a frame end. ResetStreamState clears both. A format error can be suppressed once, by
 * FIgnoreFirstFormatError or by the device's ignore flag.
 */
#include "devices/decoders/USBDecoder.h"

#include <span>

#include "debuglog/LogUnit.h"
#include "platform/NumberFormat.h"
#include "protocol/QM_Header.h"
#include "protocol/QM_TextUtils.h"

namespace orb {

namespace {

constexpr uint16_t kBufferClearedHeader = kHeaderBufferCleared;

std::string_view AsText(std::span<const uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace

void TUSBDecoder::ResetStreamState() {
  FmissingBF = false;
  FignoreNextBF = false;
}

// False when no byte is there, leaving the flag set; otherwise the flag is cleared, and the byte
// is consumed only when it is a frame end, so any other byte stays as the start of the next frame.
bool TUSBDecoder::ConsumeLateEnd(TQM_ReportDevice& device) {
  TQM_BaseDevice& base = device.Device();
  uint8_t next = 0;
  if (!base.PeekChar(next)) return false;
  FignoreNextBF = false;
  if (IsFrameEnd(next)) {
    base.ConfirmPeekedData(1);
  } else if (LogActive(base.LogId())) {
    std::string line = LogLine(device, ".ignoreNextBF: NICHT überlesen=");
    AppendIntHex(line, next, 2);
    LogDebug(base.LogId(), line);
  }
  return true;
}

// Scans at most kResyncWindow buffered bytes and consumes through the first frame end. Example: an
// end at index 2 skips 3 bytes and returns true; a 5-byte window without an end skips all 5 and
// leaves FmissingBF set for the next call.
bool TUSBDecoder::SkipToFrameEnd(TQM_ReportDevice& device) {
  TQM_BaseDevice& base = device.Device();
  uint8_t first = 0;
  if (!base.PeekChar(first)) return false;
  const std::span<uint8_t> window =
      std::span(FScratch).first(std::min(base.BufferAmount(), kResyncWindow));
  if (window.empty() || !base.PeekData(window)) return false;
  const auto end = std::find_if(window.begin(), window.end(), IsFrameEnd);
  const bool found = end != window.end();
  const size_t skipped = static_cast<size_t>(end - window.begin()) + (found ? 1 : 0);
  base.ConfirmPeekedData(skipped);
  if (LogActive(base.LogId())) {
    std::string line = LogLine(device, ".missingBF überlesen (");
    AppendIntText(line, static_cast<int64_t>(skipped));
    line += "): ";
    AppendBytesAsHex(line, AsText(window.first(skipped)));
    LogDebug(base.LogId(), line);
  }
  FmissingBF = !found;
  return found;
}

void TUSBDecoder::ConsumeEndAfterFrame(TQM_ReportDevice& device) {
  TQM_BaseDevice& base = device.Device();
  uint8_t next = 0;
  // Only a byte that is there now: waiting would delay the report.
  if (base.BufferAmount() == 0 || !base.PeekChar(next)) {
    // The end byte is then taken by ConsumeLateEnd on the next ReadFrame.
    FignoreNextBF = true;
    return;
  }
  if (IsFrameEnd(next)) {
    base.ConfirmPeekedData(1);
  } else if (LogActive(base.LogId())) {
    std::string line = LogLine(device, " nächstes Zeichen kein BF: ");
    AppendIntHex(line, next, 2);
    LogDebug(base.LogId(), line);
  }
}

TQM_Result TUSBDecoder::FormatError(TQM_ReportDevice& device, std::string_view text,
                                    std::string& report) {
  // Either source suppresses the error; when FIgnoreFirstFormatError is set, || stops early and
  // the device's flag is not taken by this call.
  const bool ignore = FIgnoreFirstFormatError || device.TakeIgnoreNextFormatError();
  FIgnoreFirstFormatError = false;
  if (ignore) return QM_Err_BadFormatIgnore;
  report = text;
  return QM_Err_BadFormat;
}

void TUSBDecoder::LogChecksumError(TQM_ReportDevice& device, uint8_t lengthByte,
                                   const TUSBFrameCheck& check) const {
  const int logId = device.Device().LogId();
  if (!LogActive(logId)) return;
  std::string line = LogLine(device, ".CHK error:");
  line += " Len=";
  AppendIntText(line, static_cast<int64_t>(FrameLength(lengthByte)));
  line += " ChkFound=";
  AppendIntText(line, check.SumFound);
  line += " ChkClaimed=";
  AppendIntText(line, check.SumClaimed);
  LogDebug(logId, line);
}

TQM_Result TUSBDecoder::ReadFrame(TQM_ReportDevice& device, std::string& report) {
  TQM_BaseDevice& base = device.Device();
  report.clear();
  // A cleared buffer gives a report of just the buffer-cleared header, returned as a good report.
  if (base.ReceiveBufferCleared()) {
    // The end byte of the last frame went with the lost bytes.
    FignoreNextBF = false;
    report.assign({static_cast<char>(kBufferClearedHeader >> 8),
                   static_cast<char>(kBufferClearedHeader & 0xFF)});
    return QM_No_Err;
  }
  // Each PendingError return gives the device's pending error or success with an empty report.
  if (FignoreNextBF && !ConsumeLateEnd(device)) return PendingError(device, report);
  if (FmissingBF && !SkipToFrameEnd(device)) return PendingError(device, report);

  std::array<uint8_t, 2> head{};
  if (!base.PeekData(head)) return PendingError(device, report);
  const size_t total = USBFrameSize(head[0], head[1]);
  const std::span<uint8_t> frame = std::span(FScratch).first(total);
  // Nothing is consumed until the whole frame is buffered.
  if (base.BufferAmount() < total || !base.PeekData(frame)) return PendingError(device, report);
  // The frame start changed between the two peeks; no report is returned and nothing is consumed,
  // so the next call reads afresh.
  if (frame[0] != head[0] || frame[1] != head[1]) {
    if (LogActive(base.LogId())) {
      std::string line = LogLine(device, ".escLenStr(");
      AppendBytesAsHex(line, AsText(head));
      line += ") stimmt nicht mehr. Wurde Puffer gelöscht? s=";
      AppendBytesAsHex(line, AsText(frame.first(2)));
      LogDebug(base.LogId(), line);
    }
    return QM_No_Err;
  }

  const TUSBFrameCheck check = DecodeUSBFrame(frame, FPayload);
  switch (check.Status) {
    case TFrameStatus::kGood:
      break;
    case TFrameStatus::kUnexpectedEnd:
      // The frame ended early: the next one begins behind that end byte.
      base.ConfirmPeekedData(check.Used);
      return FormatError(device, "GetReport: unexpected end character received", report);
    // An illegal frame is dropped whole and the stream resynchronizes at the next frame end; this
    // error is never suppressed.
    case TFrameStatus::kIllegal:
      base.ConfirmPeekedData(total);
      FmissingBF = true;
      report = "GetReport: received illegal $BE";
      return QM_Err_BadFormat;
    // A checksum error also drops the frame and resynchronizes, but unlike an illegal frame it can
    // be suppressed.
    case TFrameStatus::kChecksum:
      LogChecksumError(device, frame[1], check);
      base.ConfirmPeekedData(total);
      FmissingBF = true;
      return FormatError(device, "GetReport: CheckSum error", report);
  }
  // A good frame ends both suppressions, so neither applies to a later error.
  FIgnoreFirstFormatError = false;
  device.TakeIgnoreNextFormatError();
  base.ConfirmPeekedData(total);
  ConsumeEndAfterFrame(device);
  // A dropped report (a repeated version) is still consumed but leaves the report empty.
  if (AcceptReport(device, FPayload)) report.assign(FPayload);
  return QM_No_Err;
}

}  // namespace orb
