/*
 * Turns the counter's serial byte stream into reports and runs the command dialogue over the same
 * line. ReadFrame peeks buffered bytes in chunks and passes each one to HandleByte. HandleByte
 * unescapes the byte and adds it to the frame and its running checksum; on an end byte it either
 * checks the frame (EndOfFrame) or answers an end byte that has no payload (LoneEnd). EndOfFrame
 * acknowledges a good frame, or sends the first byte of a waiting command in place of the
 * acknowledgement. ProcessCommand then reads the echoes through HandleEcho, which sends each next
 * byte, starts again on a mismatch, and sends the withheld acknowledgement once the echo matches.
 * Both paths restart the poll timer FRxDTime.
 */
#include "devices/serial/SerialDecoder.h"

#include <algorithm>
#include <span>
#include <utility>

#include "debuglog/LogUnit.h"
#include "platform/NumberFormat.h"
#include "protocol/QM_Header.h"
#include "protocol/QM_TextUtils.h"

namespace orb {

namespace {

constexpr uint16_t kBufferClearedHeader = kHeaderBufferCleared;
constexpr uint8_t kUserCommand = 0x85;

// The view points at the caller's byte, so it is valid only while that byte lives; WriteByte
// passes its own parameter, which outlives the write.
std::string_view ByteText(const uint8_t& value) {
  return {reinterpret_cast<const char*>(&value), 1};
}

}  // namespace

TSerialDecoder::TSerialDecoder(IBinaryReportHost& host, IClock& clock, TDecoderFactory espDecoder)
    : TFramedDecoder(host, std::move(espDecoder), ".SerialGetReport"),
      FClock(clock),
      FRxDTime(clock.MonotonicMs()) {}

// Besides the frame, this resets the last end byte and the last acknowledgement to their defaults
// and restarts the poll timer from now.
void TSerialDecoder::ResetStreamState() {
  DropFrame();
  FLastEOL = 0xFF;
  FLastAckn = 0xFE;
  FRxDTime = FClock.MonotonicMs();
}

// Only the frame being read is cleared; FLastAckn and the command state stay, so a repeated end
// byte can still be answered after a rejected frame.
void TSerialDecoder::DropFrame() {
  FRecIndex = 0;
  FCheckSum = 0;
  FOffset = 0;
  FTooManyLogged = false;
}

// True only when the write returns QM_No_Err; callers then fetch the error text with
// CheckDeviceError.
bool TSerialDecoder::WriteByte(TQM_ReportDevice& device, uint8_t value) const {
  return device.Device().DeviceWrite(ByteText(value)) == QM_No_Err;
}

void TSerialDecoder::LogStream(TQM_ReportDevice& device, std::string_view text,
                               std::string_view bytes) const {
  const int logId = device.Device().LogId();
  if (!LogActive(logId)) return;
  std::string line(text);
  AppendBytesAsHex(line, bytes);
  line += '}';
  LogDebug(logId, line);
}

// ---- Reading ------------------------------------------------------------------------

TQM_Result TSerialDecoder::NoByte(TQM_ReportDevice& device, std::string& report) {
  // A pending device error takes priority over the poll.
  const TQM_Result error = PendingError(device, report);
  if (error != QM_No_Err) return error;
  const int64_t now = FClock.MonotonicMs();
  // The poll goes out only once more than kPollAfterMs have passed: if the last byte came at 5000
  // ms, there is no poll at 6000 and a poll at 6001.
  if (now - FRxDTime <= kPollAfterMs) return QM_No_Err;
  // A half-read frame is discarded before polling, and the timer restarts so the next poll comes
  // no sooner than another kPollAfterMs.
  DropFrame();
  FRxDTime = now;
  LogDebug(device.Device().LogId(), "<BC>");
  if (WriteByte(device, frame_byte::kEscape)) return QM_No_Err;
  const TQM_Result result = device.CheckDeviceError(report);
  LogErrorText(device.Device().LogId(), LogLine(device, " BC ") + report);
  return result;
}

bool TSerialDecoder::LoneEnd(TQM_ReportDevice& device, uint8_t end, std::string& report,
                             TQM_Result& result) {
  // The counter repeats the end byte of a frame whose acknowledgement it
  // missed; any other end byte is answered with the request to send again.
  const bool repeated = end == FLastAckn;
  // Example: FLastAckn 0xBD and an end byte 0xBF give the answer 0xBE, which asks again; an end
  // byte of 0xBD repeats 0xBD.
  const uint8_t answer = repeated ? FLastAckn : static_cast<uint8_t>(end - 1);
  LogStream(device, repeated ? "{lA" : "{of", ByteText(answer));
  // This returns false after a successful write, so a lone end byte does not end the read call.
  if (WriteByte(device, answer)) return false;
  result = device.CheckDeviceError(report);
  return true;
}

bool TSerialDecoder::EndOfFrame(TQM_ReportDevice& device, uint8_t end, std::string& report,
                                TQM_Result& result) {
  const size_t count = FRecIndex;
  const uint8_t lengthByte = FReceivedString[0];
  const uint8_t sum = FCheckSum;
  // The checksum adds every stored byte, the checksum byte included, modulo 256, and must come to
  // zero: 0x03, 0x10 and 0xED sum to 0x100, which wraps to 0.
  if (FrameLength(lengthByte) != count || sum != 0) {
    if (LogActive(device.Device().LogId())) {
      std::string line = LogLine(device, " LEN or CHK error:");
      line += " LenFound=";
      AppendIntText(line, static_cast<int64_t>(count));
      line += " LenClaimed=";
      AppendIntText(line, static_cast<int64_t>(FrameLength(lengthByte)));
      line += " ChkFound=";
      AppendIntText(line, sum);
      line += " ChkClaimed=";
      // HandleByte calls this only with FRecIndex > 0, so count - 1 indexes the last stored byte.
      AppendIntText(line, FReceivedString[count - 1]);
      LogDebug(device.Device().LogId(), line);
    }
    DropFrame();
    // A bad frame is answered with end - 1, which asks for the frame again.
    if (!WriteByte(device, static_cast<uint8_t>(end - 1))) result = device.CheckDeviceError(report);
    return true;
  }
  // This is recorded even when a command goes out in place of the acknowledgement; HandleEcho
  // sends FLastAckn once the echo completes, and LoneEnd compares against it.
  FLastAckn = end;
  // The payload is every byte between the length byte and the checksum byte, hence the offset of 1
  // and the length count - 2.
  report.assign(reinterpret_cast<const char*>(FReceivedString.data()) + 1, count - 2);
  DropFrame();
  // A report that AcceptReport rejects still ends the call, with an empty report and the result
  // unchanged.
  if (!AcceptReport(device, report)) report.clear();

  std::string command;
  if (device.TakeCommandForAck(command)) {
    if (command.empty()) {
      device.EndCommandDialogue();
    } else {
      FCmdStringSerial = std::move(command);
      FCMDEcho.clear();
      FResends = 0;
      LogStream(device, "{Cs", FCmdStringSerial.substr(0, 1));
      // The acknowledgement is withheld here; ProcessCommand and HandleEcho carry on the dialogue.
      if (!SendCommandByte(device, 0)) result = device.CheckDeviceError(report);
      return true;
    }
  }
  if (!WriteByte(device, end)) result = device.CheckDeviceError(report);
  return true;
}

bool TSerialDecoder::HandleByte(TQM_ReportDevice& device, uint8_t value, std::string& report,
                                TQM_Result& result) {
  if (value == frame_byte::kEscape) {
    // The offset is subtracted from the next stored byte and then cleared.
    FOffset = frame_byte::kEscapeOffset;
    return false;
  }
  // End bytes are tested before the escape offset is applied, so an end byte always ends a frame,
  // even right after an escape.
  if (IsFrameEnd(value)) {
    // FLastEOL lets HandleEcho skip a repeated end byte that arrives while a command is being
    // echoed.
    FLastEOL = value;
    return FRecIndex > 0 ? EndOfFrame(device, value, report, result)
                         : LoneEnd(device, value, report, result);
  }
  if (value == frame_byte::kIllegal) {
    DropFrame();
    report = "SerialGetReport: received illegal $BE";
    result = QM_Err_BadFormat;
    return true;
  }
  // Bytes beyond kMaxSerialFrame are not stored; the frame is then rejected by the length check in
  // EndOfFrame.
  if (FRecIndex >= kMaxSerialFrame) {
    // Logged once per frame; the length check rejects the frame.
    if (!FTooManyLogged && LogActive(device.Device().LogId())) {
      std::string line = LogLine(device, " too many bytes received: ");
      AppendIntText(line, static_cast<int64_t>(FRecIndex + 1));
      line += ", maximal length: ";
      AppendIntText(line, static_cast<int64_t>(kMaxSerialFrame));
      LogDebug(device.Device().LogId(), line);
    }
    FTooManyLogged = true;
    // A pending escape is dropped with the byte it applies to.
    FOffset = 0;
    return false;
  }
  value = static_cast<uint8_t>(value - FOffset);
  FOffset = 0;
  FReceivedString[FRecIndex++] = value;
  // The sum wraps modulo 256, matching the zero test in EndOfFrame.
  FCheckSum = static_cast<uint8_t>(FCheckSum + value);
  return false;
}

TQM_Result TSerialDecoder::ReadFrame(TQM_ReportDevice& device, std::string& report) {
  TQM_BaseDevice& base = device.Device();
  report.clear();
  // The counter dropped its buffered reports after a buffer-clearing
  // command: the source hears of it like of a cleared receive buffer.
  const bool counterCleared = std::exchange(FSerialBufferCleared, false);
  if (base.ReceiveBufferCleared() || counterCleared) {
    DropFrame();
    // The two header bytes go out high byte first.
    report.assign({static_cast<char>(kBufferClearedHeader >> 8),
                   static_cast<char>(kBufferClearedHeader & 0xFF)});
    return QM_No_Err;
  }
  size_t handled = 0;
  while (handled < kMaxBytesPerCall) {
    uint8_t first = 0;
    // Once bytes were handled the call ends when the buffer is empty, so it
    // never waits with a half-read frame.
    if (handled > 0 && base.BufferAmount() == 0) return QM_No_Err;
    // When nothing at all has been read in this call, NoByte reports a pending error or sends the
    // poll.
    if (!base.PeekChar(first)) return handled > 0 ? QM_No_Err : NoByte(device, report);
    const std::span<uint8_t> chunk =
        std::span(FChunk).first(std::min(base.BufferAmount(), kMaxBytesPerCall - handled));
    if (chunk.empty() || !base.PeekData(chunk)) return QM_No_Err;
    // Any received byte restarts the poll timer.
    FRxDTime = FClock.MonotonicMs();
    TQM_Result result = QM_No_Err;
    size_t used = 0;
    bool done = false;
    while (used < chunk.size() && !done) done = HandleByte(device, chunk[used++], report, result);
    // Only the bytes handled are consumed; bytes after a completed frame stay buffered for the
    // next call.
    base.ConfirmPeekedData(used);
    handled += used;
    if (done) return result;
  }
  return QM_No_Err;
}

// ---- Commands ---------------------------------------------------------------------------

bool TSerialDecoder::SendCommandByte(TQM_ReportDevice& device, size_t index) {
  // FCmdCharCount counts the bytes sent so far, and FCmdTime restarts the echo timeout with each
  // byte; index must be below the command's length.
  FCmdCharCount = index + 1;
  FCmdTime = FClock.MonotonicMs();
  return WriteByte(device, static_cast<uint8_t>(FCmdStringSerial[index]));
}

void TSerialDecoder::EndCommand(TQM_ReportDevice& device) {
  FCmdStringSerial.clear();
  FCMDEcho.clear();
  FCmdCharCount = 0;
  device.EndCommandDialogue();
}

TQM_Result TSerialDecoder::DropCommand(TQM_ReportDevice& device, std::string& message) {
  // The message names the whole command in hex; the caller gets QM_WriteError.
  message = "ProcessCommandSerial: no echo, command dropped {" + BytesToHex(FCmdStringSerial) + "}";
  LogErrorText(device.Device().LogId(), device.DbgTag() + "." + message);
  EndCommand(device);
  return QM_WriteError;
}

bool TSerialDecoder::HandleEcho(TQM_ReportDevice& device, uint8_t value, std::string& message,
                                TQM_Result& result) {
  // Argument bytes go out unescaped: an echoed byte that is the one awaited
  // is taken even when it looks like the counter's last end byte.
  const bool awaited = FCMDEcho.size() < FCmdCharCount &&
                       value == static_cast<uint8_t>(FCmdStringSerial[FCMDEcho.size()]);
  // Any other byte that equals the last end byte is ignored and does not count as an echo.
  if (!awaited && value == FLastEOL) return false;
  FCMDEcho += static_cast<char>(value);
  // Each echoed byte triggers the next one, so only one byte of the command is ever unanswered.
  if (FCMDEcho.size() < FCmdStringSerial.size()) {
    if (SendCommandByte(device, FCMDEcho.size())) return false;
    result = device.CheckDeviceError(message);
    return true;
  }
  if (FCMDEcho != FCmdStringSerial) {
    // The counter is checked before the resend: the fourth mismatch drops the command, so at most
    // kMaxResends resends go out.
    if (++FResends > kMaxResends) {
      result = DropCommand(device, message);
      return true;
    }
    if (LogActive(device.Device().LogId())) {
      LogWarning(device.Device().LogId(),
                 device.DbgTag() + " EchoErr->{" + BytesToHex(FCMDEcho) + "}");
    }
    FCMDEcho.clear();
    if (SendCommandByte(device, 0)) return false;
    result = device.CheckDeviceError(message);
    return true;
  }
  const auto first = static_cast<uint8_t>(FCmdStringSerial[0]);
  // A command with bit 7 set other than kUserCommand makes the next ReadFrame return the
  // cleared-buffer report.
  if ((first & 0x80) != 0 && first != kUserCommand) FSerialBufferCleared = true;
  EndCommand(device);
  // This is the acknowledgement that EndOfFrame withheld when it sent the command.
  if (!WriteByte(device, FLastAckn)) result = device.CheckDeviceError(message);
  return true;
}

TQM_Result TSerialDecoder::ProcessCommand(TQM_ReportDevice& device, std::string& message) {
  message.clear();
  // With no command pending, the dialogue ends at once.
  if (FCmdStringSerial.empty()) {
    // Commands wait for the next frame's acknowledgement.
    device.EndCommandDialogue();
    return QM_No_Err;
  }
  TQM_BaseDevice& base = device.Device();
  for (size_t handled = 0; handled < kMaxBytesPerCall; ++handled) {
    // The timeout is measured from the last byte sent: with FCmdTime at 2000 ms, the command is
    // dropped from 2001 ms on.
    if (FClock.MonotonicMs() - FCmdTime > kEchoTimeoutMs) return DropCommand(device, message);
    uint8_t value = 0;
    if (handled > 0 && base.BufferAmount() == 0) return QM_No_Err;
    if (!base.PeekChar(value)) {
      if (handled > 0) return QM_No_Err;
      const TQM_Result error = PendingError(device, message);
      if (error != QM_No_Err) return error;
      // The timeout is checked again after the error test, so a silent line also drops the
      // command.
      if (FClock.MonotonicMs() - FCmdTime > kEchoTimeoutMs) return DropCommand(device, message);
      return QM_No_Err;
    }
    // Bytes are consumed one at a time because each echo may send the next command byte.
    base.ConfirmPeekedData(1);
    FRxDTime = FClock.MonotonicMs();
    TQM_Result result = QM_No_Err;
    if (HandleEcho(device, value, message, result)) return result;
  }
  return QM_No_Err;
}

}  // namespace orb
