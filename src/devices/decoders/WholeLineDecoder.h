#pragma once
// Decoders whose transport hands over whole report lines (replayed text
// files, data-server streams): the text path gives the line as it came,
// the record path its decoded record. A subclass only says where the next
// line comes from.

#include <string>
#include <string_view>

#include "devices/QM_ReportDevice.h"

namespace orb {

class TWholeLineDecoder : public TReportDecoder {
 public:
  TQM_Result GetReport(TQM_ReportDevice& device, std::string& report) final;
  void GetReportStruct(TQM_ReportDevice& device, TQM_ReportStruct& record) final;
  std::string_view LastLine() const final { return FLine; }

 protected:
  // The next line into FLine; false without one, with the device's error
  // (if any) in `error` and its text in `message`.
  virtual bool NextLine(TQM_ReportDevice& device, TQM_Result& error, std::string& message) = 0;
  // The record path decoded a version line.
  virtual void VersionDecoded(TQM_ReportDevice& /*device*/) {}

  std::string FLine;
};

}  // namespace orb
