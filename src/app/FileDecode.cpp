/*
 * Decodes a recorded counter file into text lines on out and a one-line summary on err. RunDecode
 * rejects missing and non-regular paths, opens the file through a TSourceItem with replay pacing
 * off, then pulls reports until the device goes away, end of file is reached, or StallCalls calls
 * in a row neither print nor consume bytes. Consumed, taken from the file device's counters, is
 * what tells an empty but progressing call apart from a stall. Any open failure returns 2;
 * everything else returns 0.
 */
#include "app/FileDecode.h"

#include <filesystem>
#include <ostream>

#include "devices/file/QM_FileDevice.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/NumberFormat.h"
#include "sources/QM_SourceItem.h"

namespace orb {
namespace {

struct TDecodeCounts {
  uint64_t Reports = 0;
  uint64_t Errors = 0;
};

// The bytes the decoders have used: what came from the file minus what
// still waits in the buffer.
uint64_t Consumed(const TQM_FileDeviceItem& file) {
  return file.BytesFromFile() - file.BufferAmount();
}

}  // namespace

int RunDecode(const std::string& path, const TDecodeOptions& options, std::ostream& out,
              std::ostream& err) {
  // Monotonic start time for the elapsed seconds in the summary.
  const int64_t started = SystemClock().MonotonicMs();
  const TSystemConnectionEnvironment machine;
  std::error_code statusError;
  // With the error_code overloads nothing throws; a status error counts as not existing or not
  // regular.
  if (!std::filesystem::exists(path, statusError)) {
    err << "cannot open \"" << path << "\": no such file\n";
    return 2;
  }
  if (!std::filesystem::is_regular_file(path, statusError)) {
    // A FIFO or a device would never end, a folder has no reports.
    err << "cannot open \"" << path << "\": it is " << FileKindText(path)
        << ", not a regular file\n";
    return 2;
  }
  TDeviceFactory factory;
  TSourceServices services;
  services.Factory = &factory;
  services.Environment = &machine;
  TSourceItem source(0, true, std::make_shared<TEvent>(), services);
  source.SetReplayPacing(false);

  std::string message;
  const TQM_Result opened =
      source.OpenConnectionString(options.Text ? path : path + " ReportStruct", false, message);
  TDecodeCounts counts;
  uint64_t bytes = 0;
  // End of file at open is not an error: an empty file skips the loop and reports 0 of everything.
  if (opened != QM_No_Err && opened != QM_Err_EndOfFile) {
    err << "cannot open \"" << path << "\": " << message << "\n";
    return 2;
  }
  if (opened == QM_No_Err) {
    // The path was read as a connection string, so a changed address or a looping setting means
    // the name held keywords; either is refused.
    if (source.Connection().FAddress != path || source.Connection().FileDataLoopForEver) {
      err << "cannot open \"" << path << "\": the name holds connection keywords\n";
      return 2;
    }
    // A reference dynamic_cast throws std::bad_cast if the device is not a file device.
    auto& file = dynamic_cast<TQM_FileDeviceItem&>(source.ActualDevice()->Device());
    TQM_ReportStruct record;
    std::string line;
    int64_t deviceMs = 0;
    int idle = 0;
    uint64_t consumed = Consumed(file);
    while (source.ActualDevice() != nullptr) {
      TQM_Result code = QM_No_Err;
      if (options.Text) {
        code = source.GetReport(line, deviceMs);
      } else {
        source.GetReportStruct(record);
        line.clear();
        if (record.GetReportType() == rt_Error) {
          code = record.GetErrorCode();
          line = record.GetErrorText();
        } else {
          AppendReportStructText(line, source.Codec(), record);
        }
      }
      if (code == QM_Err_EndOfFile) break;
      if (!line.empty()) {
        out << line << '\n';
        // A printed line with a nonzero code counts as an error, otherwise as a report; either
        // resets the stall count.
        ++(code == QM_No_Err ? counts.Reports : counts.Errors);
        idle = 0;
        continue;
      }
      // An empty call that still consumed bytes is progress. With StallCalls 3, three empty calls
      // in a row at the same byte count end the loop.
      if (Consumed(file) != consumed) {
        consumed = Consumed(file);
        idle = 0;
      } else if (++idle >= options.StallCalls) {
        err << "decode: no progress at byte " << consumed << ", stopped\n";
        break;
      }
    }
    bytes = file.BytesFromFile();
  }
  out.flush();
  const double seconds = static_cast<double>(SystemClock().MonotonicMs() - started) / 1000.0;
  err << counts.Reports << " reports, " << counts.Errors << " errors, " << bytes << " bytes, "
      << FloatToFixed(seconds, 3) << " s\n";
  // A stall still returns 0; the message on err is its only sign.
  return 0;
}

}  // namespace orb
