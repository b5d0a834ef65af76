/*
 * Reads the simulated counter's reports from the device buffer and hands them out either as
 * header-plus-body text or as records. Next peeks a fixed prefix, checks the marker, header and
 * count, waits until the whole report is buffered, then consumes it and leaves FHeader and FBody,
 * a view into FScratch, for the caller. GetReport and GetReportStruct turn the item into output
 * and update the device time. A bad marker sets FResync, and the next Next first calls Resync,
 * which uses FindMarker to drop bytes up to a usable marker. FBody is valid only until FScratch is
 * next peeked into.
 */
#include "devices/simulator/DemoDecoder.h"

#include <span>

#include "debuglog/LogUnit.h"
#include "platform/NumberFormat.h"
#include "protocol/ByteOrder.h"
#include "protocol/QM_Header.h"
#include "protocol/QM_TextUtils.h"

namespace orb {

namespace df = demo_format;

namespace {

constexpr uint16_t kBufferClearedHeader = kHeaderBufferCleared;
constexpr size_t kMarkerSize = 4;

// The report device's tag, the decoder's operation and a text: the start
// of every log line here.
std::string LogLine(const TQM_ReportDevice& device, std::string_view tag, std::string_view text) {
  std::string line = device.DbgTag();
  line += tag;
  line += text;
  return line;
}

std::string_view AsText(const uint8_t* bytes, size_t size) {
  return {reinterpret_cast<const char*>(bytes), size};
}

}  // namespace

// ---- Reading -----------------------------------------------------------------------

size_t TDemoDecoder::FindMarker(size_t count, bool& found) const {
  // A marker is a run of 0xFB and the byte after it: three 0xFB and 0xFC
  // open a message, four 0xFB and another byte a data report. Extra leading
  // 0xFB belong to no report.
  const uint8_t* bytes = FScratch.data();
  // The search starts at FResyncFrom, which is 1 after a bad marker, so the rejected marker at the
  // front is not found again.
  found = false;
  size_t i = FResyncFrom;
  while (i < count) {
    if (bytes[i] != df::kMarker) {
      ++i;
      continue;
    }
    size_t end = i;
    while (end < count && bytes[end] == df::kMarker) ++end;
    const size_t run = end - i;
    // The run reaches the end of the window, so its last four bytes are kept for the next look.
    // Example: count 10 and a run at bytes 4 to 9 return 6 and leave found false.
    if (end == count) return count - std::min(run, kMarkerSize);  // the next byte is missing
    // Extra leading marker bytes are dropped: five 0xFB and then 0xFC start the message two bytes
    // into the run (end - 3).
    if (bytes[end] == df::kMessageMark && run >= kMarkerSize - 1) {
      found = true;
      return end - (kMarkerSize - 1);
    }
    // Five 0xFB and then 0x10 give a data marker one byte into the run (end - 4).
    if (bytes[end] != df::kMessageMark && run >= kMarkerSize) {
      found = true;
      return end - kMarkerSize;
    }
    // The run is too short for either marker and is skipped as a whole.
    i = end;
  }
  // With no marker byte in the window, every byte can be dropped.
  return count;
}

bool TDemoDecoder::Resync(TQM_ReportDevice& device, std::string_view tag) {
  TQM_BaseDevice& base = device.Device();
  for (;;) {
    // The window fits FScratch, whose size is at least kResyncWindow.
    const size_t count = std::min(base.BufferAmount(), kResyncWindow);
    if (count == 0 || !base.PeekData(std::span(FScratch).first(count))) return false;
    bool found = false;
    const size_t drop = FindMarker(count, found);
    if (drop > 0) {
      base.ConfirmPeekedData(drop);
      // The dropped bytes include the front bytes already known to be no report, so the next
      // search starts at the front again.
      FResyncFrom = 0;
      if (LogActive(base.LogId())) {
        std::string text = LogLine(device, tag, " missingKennung überlesen (");
        AppendIntText(text, static_cast<int64_t>(drop));
        text += "): ";
        AppendBytesAsHex(text, AsText(FScratch.data(), drop));
        LogDebug(base.LogId(), text);
      }
    }
    if (found) {
      FResync = false;
      return true;
    }
    // Nothing can be dropped and nothing was found: the buffer holds only a possible marker start,
    // so resync waits for more bytes and stays set.
    if (drop == 0) return false;  // a marker may begin at the end: wait for more
  }
}

TDemoDecoder::TItem TDemoDecoder::BadMarker(TQM_ReportDevice& device, std::string_view tag,
                                            std::string_view what, size_t shown) {
  FResync = true;
  // Starting the search at 1 skips the marker that was just rejected.
  FResyncFrom = 1;
  TQM_BaseDevice& base = device.Device();
  if (LogActive(base.LogId())) {
    std::string text = LogLine(device, tag, what);
    AppendBytesAsHex(text, AsText(FScratch.data(), shown));
    LogWarning(base.LogId(), text);
  }
  return TItem::kBadMarker;
}

TDemoDecoder::TItem TDemoDecoder::Next(TQM_ReportDevice& device, std::string_view tag) {
  TQM_BaseDevice& base = device.Device();
  // The cleared item is returned without consuming anything.
  if (base.ReceiveBufferCleared()) {
    // The bytes after the gap may start inside a report.
    FResync = true;
    FResyncFrom = 0;
    return TItem::kCleared;
  }
  if (FResync && !Resync(device, tag)) return TItem::kNone;
  // This fails, leaving everything buffered, while fewer than a prefix of bytes are buffered.
  if (!base.PeekData(std::span(FScratch).first(df::kPrefixSize))) return TItem::kNone;
  const uint8_t* bytes = FScratch.data();
  const bool marker = bytes[0] == df::kMarker && bytes[1] == df::kMarker && bytes[2] == df::kMarker;
  const bool data = marker && bytes[3] == df::kMarker;
  // A header that begins with the marker byte means a longer run of them.
  if ((!data && !(marker && bytes[3] == df::kMessageMark)) || bytes[4] == df::kMarker) {
    return BadMarker(device, tag, " falsche Kennung: ", kMarkerSize);
  }
  // Byte 6 is a channel count for data and a byte count for a message.
  const size_t count = bytes[6];
  if (data && count > static_cast<size_t>(kMaxChannels)) {
    return BadMarker(device, tag, " invalid channel count: ", df::kPrefixSize);
  }
  // Data values take df::kValueSize bytes per channel; a message body is count bytes long.
  const size_t total = df::kPrefixSize + (data ? df::kValueSize * count : count);
  // The full peek rewrites FScratch from its start, so `bytes` still points at this report.
  if (base.BufferAmount() < total || !base.PeekData(std::span(FScratch).first(total))) {
    return TItem::kNone;
  }
  base.ConfirmPeekedData(total);
  // The header is big-endian, read from bytes 4 and 5.
  FHeader = LoadBE16(bytes + 4);
  FBody = AsText(bytes + df::kPrefixSize, total - df::kPrefixSize);
  return data ? TItem::kData : TItem::kMessage;
}

void TDemoDecoder::UpdateDeviceTime(TQM_ReportDevice& device, bool data) const {
  if (data) {
    // Data reports advance the device time by their header, with 0 as the second argument.
    device.UpdateDeviceMs(FHeader, 0);
  } else if ((FHeader == kHeaderTimestamp || FHeader == kHeaderTimestampTenths) &&
             FBody.size() >= 4) {
    device.UpdateDeviceMs(FHeader, LoadBE32(reinterpret_cast<const uint8_t*>(FBody.data())));
  }
}

void TDemoDecoder::ApplyVersion(TQM_ReportDevice& device, std::string_view tag) const {
  TQM_BaseDevice& base = device.Device();
  if (LogActive(base.LogId())) {
    LogDebug(base.LogId(), LogLine(device, tag, FBody));
  }
  const bool ltv = FBody.find("LTV") != std::string_view::npos;
  // The flash feature and bit 1 are always set; bit 2 is added when the version text contains
  // "LTV".
  base.Identity().SetHardFeature(static_cast<uint16_t>(kHardFeatureFlash | 1 | (ltv ? 2 : 0)));
}

// ---- Records -----------------------------------------------------------------------------

void TDemoDecoder::GetReportStruct(TQM_ReportDevice& device, TQM_ReportStruct& record) {
  constexpr std::string_view kTag = ".DemoGetReportStruct";
  const TItem item = Next(device, kTag);
  switch (item) {
    case TItem::kNone: {
      std::string message;
      const TQM_Result error = device.CheckDeviceError(message);
      // With no report and no error, the record is left untouched.
      if (error != QM_No_Err) record.SetError(error, message);
      return;
    }
    case TItem::kCleared:
      record.SetMessage(kBufferClearedHeader,
                        FindMessageHeader(kBufferClearedHeader)->GeneratedText);
      record.SetDeviceMs(device.DeviceMs());
      return;
    case TItem::kBadMarker:
      record.SetError(QM_Err_BadFormat, "missing demo ID");
      return;
    case TItem::kData:
      // The body goes into the record raw; the header is the one read from the report.
      record.SetDoublesRaw(FHeader, FBody);
      break;
    case TItem::kMessage:
      switch (FHeader) {
        case kHeaderVersion:
          ApplyVersion(device, ".DemoGetReportStruct Version ");
          record.SetMessage(FHeader, FBody);
          break;
        case kHeaderCalibration: {
          TQM_Doubles values{};
          FourByteFrequencies(FBody, FHost.CalibFactorFloatToInt(), values);
          record.SetDoubles(kHeaderCalibration, kMaxChannels, values);
          break;
        }
        case kHeaderStorageBlock: {
          const std::string text = FHost.Check7902Report(FBody);
          // An empty check result returns without a record and without a device time update.
          if (text.empty()) return;
          // The text begins with "7902; ", which the record has as its header.
          record.SetMessage(kHeaderStorageBlock,
                            std::string_view(text).substr(std::min<size_t>(6, text.size())));
          LogDebugLazy(device.Device().LogId(), [&] {
            std::string line = LogLine(device, kTag, " report=");
            line += record.ToString();
            return line;
          });
          break;
        }
        default:
          record.SetMessage(FHeader, FBody);
          break;
      }
      break;
  }
  // Only data and message items reach this point.
  UpdateDeviceTime(device, item == TItem::kData);
  record.SetDeviceMs(device.DeviceMs());
}

// ---- Text path -------------------------------------------------------------------------------

TQM_Result TDemoDecoder::GetReport(TQM_ReportDevice& device, std::string& report) {
  constexpr std::string_view kTag = ".DemoGetReport";
  TQM_BaseDevice& base = device.Device();
  switch (Next(device, kTag)) {
    case TItem::kNone: {
      const TQM_Result error = device.CheckDeviceError(report);
      if (error != QM_No_Err && LogActive(base.LogId())) {
        std::string line = LogLine(device, kTag, ".DeviceError(");
        line += ResultName(error);
        line += ")=";
        line += report;
        LogDebug(base.LogId(), line);
      }
      return error;
    }
    case TItem::kCleared:
      report.assign({static_cast<char>(kBufferClearedHeader >> 8),
                     static_cast<char>(kBufferClearedHeader & 0xFF)});
      return QM_No_Err;
    case TItem::kBadMarker:
      report = "missing demo ID";
      return QM_Err_BadFormat;
    case TItem::kData:
      UpdateDeviceTime(device, true);
      break;
    case TItem::kMessage:
      // Storage answers are returned as the host's text, with no header bytes in front and no
      // device time update.
      if (FHeader == kHeaderStorageBlock) {
        report = FHost.Check7902Report(FBody);
        if (LogActive(base.LogId())) {
          std::string line = LogLine(device, kTag, " -> 7902=");
          line += report;
          LogDebug(base.LogId(), line);
        }
        return QM_No_Err;
      }
      if (FHeader == kHeaderVersion) ApplyVersion(device, ".DemoGetReport ");
      UpdateDeviceTime(device, false);
      break;
  }
  // Data and messages return two header bytes, high first, followed by the body.
  report.assign({static_cast<char>(FHeader >> 8), static_cast<char>(FHeader & 0xFF)});
  report += FBody;
  return QM_No_Err;
}

}  // namespace orb
