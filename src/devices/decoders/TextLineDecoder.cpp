/*
 * Reads line-ended text reports from the device buffer and decodes each one into a stamped record;
 * the text path writes that record back as text through the codec. NextLine peeks up to kMaxLine
 * bytes into FScratch and consumes only a complete line, so a partial line stays buffered until
 * the rest arrives. The returned line points into FScratch and stays valid only until the next
 * read.
 */
#include "devices/decoders/TextLineDecoder.h"

#include <algorithm>
#include <span>

#include "debuglog/LogUnit.h"
#include "protocol/QM_Header.h"

namespace orb {

TTextLineDecoder::TLine TTextLineDecoder::NextLine(TQM_ReportDevice& device,
                                                   std::string_view& line) {
  TQM_BaseDevice& base = device.Device();
  // A cleared buffer is reported before anything is read, as a buffer-cleared message record.
  if (base.ReceiveBufferCleared()) return TLine::kCleared;
  uint8_t first = 0;
  if (!base.PeekChar(first)) return TLine::kNone;
  const size_t count = std::min(base.BufferAmount(), kMaxLine);
  if (count == 0 || !base.PeekData(std::span(FScratch).first(count))) return TLine::kNone;
  const auto end =
      std::find(FScratch.begin(), FScratch.begin() + static_cast<ptrdiff_t>(count), uint8_t{'\n'});
  // No line end in the window: with fewer than kMaxLine bytes the line may still be incomplete, so
  // nothing is consumed; a full window is consumed whole and reported as too long. Example: 1024
  // bytes without LF are all dropped.
  if (end == FScratch.begin() + static_cast<ptrdiff_t>(count)) {
    if (count < kMaxLine) return TLine::kNone;
    base.ConfirmPeekedData(count);
    return TLine::kTooLong;
  }
  size_t length = static_cast<size_t>(end - FScratch.begin());
  // The LF is consumed, and a CR before it is cut only from the view: "A;1\r\n" consumes 5 bytes
  // and yields "A;1".
  base.ConfirmPeekedData(length + 1);
  if (length > 0 && FScratch[length - 1] == '\r') --length;
  line = std::string_view(reinterpret_cast<const char*>(FScratch.data()), length);
  return TLine::kLine;
}

void TTextLineDecoder::GetReportStruct(TQM_ReportDevice& device, TQM_ReportStruct& record) {
  std::string_view line;
  switch (NextLine(device, line)) {
    // No line: the record stays empty unless the device has a pending error.
    case TLine::kNone: {
      std::string message;
      const TQM_Result error = device.CheckDeviceError(message);
      if (error != QM_No_Err) record.SetError(error, message);
      return;
    }
    case TLine::kCleared:
      record.SetMessage(kHeaderBufferCleared,
                        FindMessageHeader(kHeaderBufferCleared)->GeneratedText);
      return;
    case TLine::kTooLong:
      LogWarning(device.Device().LogId(), device.DbgTag() + ".TextLineDecoder line too long");
      record.SetError(QM_Err_BadFormat, "line too long");
      return;
    case TLine::kLine:
      break;
  }
  // A bare LF or CR LF is consumed and gives no record.
  if (line.empty()) return;
  DecodeLine(device, line, record);
}

bool TTextLineDecoder::DecodeLine(TQM_ReportDevice& device, std::string_view line,
                                  TQM_ReportStruct& record) {
  // Version data are taken from the line before it is decoded.
  const bool version = device.ExtractFirmwareVersionDateTextReport(line);
  DecodeTextReport(device.Codec(), line, record);
  device.StampRecord(record);
  return version;
}

TQM_Result TTextLineDecoder::GetReport(TQM_ReportDevice& device, std::string& report) {
  TQM_ReportStruct record;
  GetReportStruct(device, record);
  // An error record becomes the report's text and the returned code; any other record is written
  // back as text.
  if (record.GetReportType() == rt_Error) {
    report = record.GetErrorText();
    return record.GetErrorCode();
  }
  AppendReportStructText(report, device.Codec(), record);
  return QM_No_Err;
}

}  // namespace orb
