/*
 * Decodes binary counter reports into record structures. CheckHeader reads the big-endian header,
 * which follows one marker byte in a packed report, stores it in the codec state and cuts out the
 * body. For a packed report it keeps all parts in the state, so that NextPackedReport can hand
 * them out one after the other once the first has been processed. ProcessBinReportStruct then
 * turns the current body into a record: a data header through its mode into phases or doubles, a
 * message header according to its kind into values or text.
 */
#include "protocol/QM_BinaryReport.h"

#include "debuglog/LogUnit.h"
#include "protocol/ByteOrder.h"
#include "protocol/QM_BinaryValues.h"
#include "protocol/QM_Header.h"
#include "protocol/QM_TextUtils.h"

namespace orb {

namespace {

constexpr uint8_t kPackedMarker = 0xF0;

void TakeBinaryHeader(TSourceCodecState& state, uint16_t header) {
  state.FHeader = header;
  // FDataHeader keeps data headers without the lost-data bit; FHeader keeps the bit.
  state.FIsData = !IsMessageHeader(header);
  if (state.FIsData) state.FDataHeader = header & ~kLostDataBit;
}

TQM_Result SetBadFormat(const TSourceCodecState& state, std::string_view operation,
                        TQM_ReportStruct& record, std::string_view text) {
  if (LogActive(state.FLogId)) {
    std::string line(operation);
    line += text;
    state.LogWarningText(line);
  }
  record.SetError(QM_Err_BadFormat, text);
  return QM_Err_BadFormat;
}

}  // namespace

TQM_Result CheckHeader(TSourceCodecState& state, std::string_view report, int recordSize,
                       std::string_view& body, TQM_ReportStruct& record) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(report.data());
  // A first byte at or above kPackedMarker marks a packed report, and its low four bits count the
  // further parts, so a low nibble of 2 means three parts.
  const bool packed = !report.empty() && bytes[0] >= kPackedMarker;
  const size_t headerSize = packed ? 3 : 2;
  // The pack state is reset first, so a too-short report leaves no parts behind from an earlier
  // one.
  state.PackCount = 0;
  state.FPacked = false;
  if (report.size() < headerSize) {
    std::string text = "Binary report too short: ";
    AppendBytesAsHex(text, report);
    return SetBadFormat(state, ".CheckHeader: ", record, text);
  }
  // The header is the last two bytes of the header area, after the marker byte when the report is
  // packed.
  const uint16_t header = LoadBE16(bytes + headerSize - 2);
  TakeBinaryHeader(state, header);
  body = report.substr(headerSize);
  const size_t parts = packed ? (bytes[0] & 0x0F) + 1u : 1u;
  // The body is split evenly and any remainder is dropped: 20 bytes in 3 parts give parts of 6
  // bytes, and the last 2 bytes are ignored.
  size_t partLength = body.size() / parts;
  if (state.FIsData) {
    // The lost-data bit restarts the timestamp and data-counter checks.
    if ((header & kLostDataBit) != 0) {
      state.ResetTimestampDataCounter();
      state.LogText(".CheckHeader: Device reports lost data -> reset data/timestamp checks");
    }
    // Each part is capped at kMaxChannels records of recordSize bytes.
    const size_t limit = static_cast<size_t>(kMaxChannels * recordSize);
    if (partLength > limit) {
      if (LogActive(state.FLogId)) {
        std::string text = ".CheckHeader Measured data too long, ";
        AppendIntText(text, static_cast<int64_t>(partLength / static_cast<size_t>(recordSize)));
        text += " channels reported, truncated to 24 channels";
        state.LogWarningText(text);
      }
      partLength = limit;
    }
  }
  if (!packed) {
    body = body.substr(0, partLength);
    return QM_No_Err;
  }
  state.PackHeader = header;
  // The parts are copied into the state, so this body and every later one point into the state's
  // own string rather than into the caller's report.
  state.PackedString.assign(body.substr(0, parts * partLength));
  state.PackLen = partLength;
  state.PackCount = static_cast<int>(parts) - 1;
  state.FPacked = state.PackCount > 0;
  body = std::string_view(state.PackedString).substr(0, partLength);
  return QM_No_Err;
}

bool NextPackedReport(TSourceCodecState& state, std::string_view& body) {
  if (state.PackCount <= 0) return false;
  // Parts are taken counting back from the end of the copy: with 3 parts of 6 bytes and PackCount
  // 2, the next part starts at 18 - 12 = 6.
  const size_t remaining = static_cast<size_t>(state.PackCount) * state.PackLen;
  body = std::string_view(state.PackedString)
             .substr(state.PackedString.size() - remaining, state.PackLen);
  --state.PackCount;
  state.FPacked = state.PackCount > 0;
  // Later parts reuse the packed header without the lost-data bit, so the checks restart at most
  // once per pack.
  TakeBinaryHeader(state, state.PackHeader & ~kLostDataBit);
  return true;
}

namespace {

TQM_Result UnsupportedScale(const TSourceCodecState& state, TQM_ReportStruct& record) {
  std::string text = "Unsupported interval index in header ";
  AppendIntHex(text, state.FDataHeader, 4);
  return SetBadFormat(state, ".ProcessBinReportStruct: ", record, text);
}

// The header mode chooses the reader, and a negative count means that the header's interval index
// is not supported.
TQM_Result DataRecord(TSourceCodecState& state, std::string_view body, TQM_ReportStruct& record) {
  const auto header = static_cast<uint16_t>(state.FDataHeader);
  TQM_Doubles values{};
  int count = 0;
  switch (HeaderMode(header)) {
    case 0:
    case 1: {
      TQM_ReportPhases phases{};
      count = ReadPhaseRecords(state, body, phases);
      if (count < 0) return UnsupportedScale(state, record);
      record.SetPhases(header, count, phases);
      return QM_No_Err;
    }
    case 2:
    case 3:
      count = ReadFrequencyRecords(state, body, values);
      // Frequencies are stored multiplied by 1000.
      for (int i = 0; i < count; ++i) values[static_cast<size_t>(i)] *= 1000.0;
      break;
    case 4:
    case 5:
      count = ReadDifferenceRecords(state, body, values);
      break;
    default:  // raw data has no record form
      // Other modes leave an empty record and no error.
      record.Clear();
      return QM_No_Err;
  }
  if (count < 0) return UnsupportedScale(state, record);
  record.SetDoubles(header, count, values);
  return QM_No_Err;
}

void LtvRecord(TSourceCodecState& state, IBinaryReportHost& host, std::string_view body,
               TQM_ReportStruct& record) {
  TQM_Doubles values{};
  int count = 0;
  const TLtvStatus status = ReadLTV(state, body, values, count);
  if (status != TLtvStatus::Ok) {
    // A sync error becomes a message record only when ReportLtvSyncError returns true; otherwise
    // the record is emptied.
    if (ReportLtvSyncError(state, ".ReadLTV:", status, body)) {
      record.SetMessage(kHeaderLTVSyncError, kLtvSyncErrorText);
    } else {
      record.Clear();
    }
    return;
  }
  record.SetDoubles(kHeaderLTV, count, values);
  // The first good LTV report raises a received second of 0 to 1.
  if (host.ReceivedSec() == 0) host.SetReceivedSec(1);
}

}  // namespace

TQM_Result ProcessBinReportStruct(TSourceCodecState& state, IBinaryReportHost& host,
                                  std::string_view body, TQM_ReportStruct& record) {
  if (state.FIsData) return DataRecord(state, body, record);
  switch (state.FHeader) {
    case kHeaderLTV:
      LtvRecord(state, host, body, record);
      break;
    case kHeaderCalibration: {
      TQM_Doubles values{};
      FourByteFrequencies(body, host.CalibFactorFloatToInt(), values);
      record.SetDoubles(kHeaderCalibration, kMaxChannels, values);
      break;
    }
    case kHeaderStorageBlock: {
      const std::string text = host.Check7902Report(body);
      // The text begins with "7902;", which the record has as its header.
      if (text.empty()) {
        record.Clear();
      } else {
        // min keeps substr in range when the text has fewer than five characters.
        record.SetMessage(kHeaderStorageBlock,
                          std::string_view(text).substr(std::min<size_t>(5, text.size())));
      }
      break;
    }
    case kHeaderConnectedUsers: {
      std::string text = "; Connected users:";
      text += host.ConnectedUsersText(body);
      record.SetMessage(kHeaderConnectedUsers, text);
      break;
    }
    default:
      record.SetMessage(state.FHeader, body);
      break;
  }
  // Message headers return whatever error code the record holds after these calls.
  return record.GetErrorCode();
}

}  // namespace orb
