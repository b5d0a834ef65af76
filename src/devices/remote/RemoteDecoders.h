#pragma once
// The decoders of the data-server devices: live records (0x01, decimal
// length, 0x02, report line) and archive records (length byte, binary
// report), read back from the receive buffer.

#include <array>
#include <string>
#include <string_view>

#include "devices/QM_ReportDevice.h"
#include "devices/decoders/FramedDecoder.h"
#include "devices/remote/RemoteRecords.h"

namespace orb {

class TTcpLineDecoder final : public TReportDecoder {
 public:
  std::string_view Name() const override { return "TcpLine"; }
  // The line as the server sent it.
  TQM_Result GetReport(TQM_ReportDevice& device, std::string& report) override;
  void GetReportStruct(TQM_ReportDevice& device, TQM_ReportStruct& record) override;
  std::string_view LastLine() const override { return FLine; }

 private:
  // The next line into FLine; otherwise the error (if any) with its text.
  bool NextLine(TQM_ReportDevice& device, TQM_Result& error, std::string& message);

  std::string FLine;
  std::string FPeek;
  bool FMissingBF = false;  // after a format error: skip to the next record
};

class TArchiveRecordDecoder final : public TFramedDecoder {
 public:
  explicit TArchiveRecordDecoder(IBinaryReportHost& host)
      : TFramedDecoder(host, {}, ".TCPArchiveGetReport") {}
  std::string_view Name() const override { return "TcpArchive"; }

 protected:
  TQM_Result ReadFrame(TQM_ReportDevice& device, std::string& report) override;

 private:
  std::array<uint8_t, 256> FScratch{};
};

}  // namespace orb
