#pragma once
// The decoders of the data-server devices: live records (0x01, decimal
// length, 0x02, report line) and archive records (length byte, binary
// report), read back from the receive buffer.

#include <array>
#include <string>
#include <string_view>

#include "devices/QM_ReportDevice.h"
#include "devices/decoders/FramedDecoder.h"
#include "devices/decoders/WholeLineDecoder.h"
#include "devices/remote/RemoteRecords.h"

namespace orb {

// The lines as the server sent them.
class TTcpLineDecoder final : public TWholeLineDecoder {
 public:
  std::string_view Name() const override { return "TcpLine"; }

 private:
  bool NextLine(TQM_ReportDevice& device, TQM_Result& error, std::string& message) override;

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
