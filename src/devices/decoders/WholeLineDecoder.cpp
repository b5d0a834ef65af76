/*
 * Returns each whole line from a subclass's NextLine as a report: the text path gives the line
 * unchanged after the device reads any firmware version in it, and the record path decodes it into
 * a record.
 */
#include "devices/decoders/WholeLineDecoder.h"

#include "devices/decoders/TextLineDecoder.h"

namespace orb {

TQM_Result TWholeLineDecoder::GetReport(TQM_ReportDevice& device, std::string& report) {
  TQM_Result error = QM_No_Err;
  if (!NextLine(device, error, report)) return error;
  device.ExtractFirmwareVersionDateTextReport(FLine);
  report = FLine;
  return QM_No_Err;
}

void TWholeLineDecoder::GetReportStruct(TQM_ReportDevice& device, TQM_ReportStruct& record) {
  TQM_Result error = QM_No_Err;
  std::string message;
  if (!NextLine(device, error, message)) {
    if (error != QM_No_Err) record.SetError(error, message);
    return;
  }
  // An empty line leaves the record untouched and sets no error.
  if (FLine.empty()) return;
  if (TTextLineDecoder::DecodeLine(device, FLine, record)) VersionDecoded(device);
}

}  // namespace orb
