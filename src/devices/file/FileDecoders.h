#pragma once
// The decoders of replayed files. Text recordings give one report per line.
// Binary recordings hold the bytes of one of three stream kinds; the first
// call finds out which by trying their decoders on the start of the file,
// and the one that understands it takes over for good.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "devices/QM_ReportDevice.h"
#include "devices/decoders/WholeLineDecoder.h"
#include "devices/file/QM_FileDevice.h"
#include "protocol/QM_BinaryReport.h"

namespace orb {

// The lines as they stand in the file.
class TFileTextDecoder final : public TWholeLineDecoder {
 public:
  explicit TFileTextDecoder(TQM_FileDeviceItem& file) : FFile(file) {}
  std::string_view Name() const override { return "FileText"; }

 private:
  bool NextLine(TQM_ReportDevice& device, TQM_Result& error, std::string& message) override;
  void VersionDecoded(TQM_ReportDevice& device) override;

  TQM_FileDeviceItem& FFile;
};

// One stream kind a binary recording may hold.
struct TFileStreamKind {
  std::string_view SwitchLog;  // logged when the kind is recognised
  TQM_PeerType Peer;
  std::function<std::unique_ptr<TReportDecoder>()> MakeDecoder;
  // Calls the decoder may use to recognise the stream; the last kind takes
  // over without a test.
  int Attempts = 2;
};

// The kinds a binary recording may hold, in the order they are tried: ESP
// blocks, the USB framing, the serial framing (which takes over untested).
std::vector<TFileStreamKind> BinaryStreamKinds(IBinaryReportHost& host, IClock& clock);

class TFileDetectDecoder final : public TReportDecoder {
 public:
  TFileDetectDecoder(TQM_FileDeviceItem& file, std::vector<TFileStreamKind> kinds);
  std::string_view Name() const override { return "FileDetect"; }
  TQM_Result GetReport(TQM_ReportDevice& device, std::string& report) override;
  void GetReportStruct(TQM_ReportDevice& device, TQM_ReportStruct& record) override;

 private:
  // Tries the kinds in order with `attempt`, which returns true when the
  // decoder delivered a report; the recognised decoder takes over.
  void Detect(TQM_ReportDevice& device, const std::function<bool(TReportDecoder&)>& attempt);

  TQM_FileDeviceItem& FFile;
  std::vector<TFileStreamKind> FKinds;
};

}  // namespace orb
