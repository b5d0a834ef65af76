// The source's files: its three debug logs, the folder they and the
// recordings go to, and the recordings of delivered reports (text) and of
// the received bytes (binary).
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "debuglog/LogUnit.h"
#include "platform/NumberFormat.h"
#include "protocol/QM_TextUtils.h"
#include "sources/QM_SourceItem.h"

namespace orb {
namespace {

std::string FlagText(bool on) { return on ? "TRUE" : "FALSE"; }

// The stream log's column line for the peer kind.
std::string StreamColumns(const TQM_BaseDevice* device) {
  // Returns an empty line when there is no device, or when the peer is neither an ESP nor a
  // network device; WriteLogHeaders then leaves the column line out.
  if (device == nullptr) return std::string();
  if (device->PeerType() == ptESP) return "Magic    t  c  FPGA  Flags   Chk U S Ptr   Values";
  if (device->IsNetworkDevice()) {
    return "Magic     Size      ByteCount Offset    Flags     WritePtr  ReadPtr   Reserved";
  }
  return std::string();
}

}  // namespace

void TSourceItem::WriteLogHeaders() {
  const std::string version = "QM-DLL Version: " + std::string(kLibraryVersion) +
                              ", ReportLog=" + FlagText(FReportLog) +
                              ", LowLevelLog=" + FlagText(FLowLevelLog);
  // The main debug log gets only the version line and a blank line.
  SetHeaderLines(FLogId, {version, ""});
  std::vector<std::string> stream{version, ""};
  const std::string columns = StreamColumns(FDevice.get());
  // Inserting at begin() + 1 puts the column line between the version line and the blank line.
  if (!columns.empty()) stream.insert(stream.begin() + 1, columns);
  SetHeaderLines(FLogIdStream, stream);
}

bool TSourceItem::SetOutputPath(const std::string& path, std::string& message) {
  std::string reason;
  // The empty check comes first, so an empty path never reaches ProbeWritableFolder and its reason
  // is filled in below. On failure FOutputPath keeps its old value.
  if (path.empty() || !ProbeWritableFolder(path, reason)) {
    if (path.empty()) reason = "empty path";
    message = "Invalid path(" + path + "): " + reason;
    LogErrorText(FLogId, FDbgTag + ".SetOutputPath: path invalid " + message);
    return false;
  }
  // path.back() cannot fail because empty paths returned above. The trailing slash lets log and
  // recording names be appended directly, so "/data" becomes "/data/".
  FOutputPath = path.back() == '/' ? path : path + "/";
  for (const int id : {FLogId, FLogIdStream, FLogIdStreamDbg}) SetSavePath(id, FOutputPath);
  return true;
}

void TSourceItem::SetDebugLog(bool on, int id, bool errorOnly) {
  if (!on) {
    SetLogFile(FLogId, "", false);
    return;
  }
  // With FOutputPath "/data/" and id 7 the file is "/data/QM_DLL_LOG_7.txt".
  SetLogFile(FLogId, FOutputPath + "QM_DLL_LOG_" + IntToText(id) + ".txt", errorOnly);
}

void TSourceItem::SetDebugLogStream(bool on, int id, bool errorOnly) {
  if (!on) {
    SetLogFile(FLogIdStream, "", false);
    SetLogFile(FLogIdStreamDbg, "", false);
    return;
  }
  // The header lines are set before the files are opened, so they reflect the current flags and
  // device.
  WriteLogHeaders();
  SetLogFile(FLogIdStream, FOutputPath + "QM_Stream_LOG_" + IntToText(id) + ".txt", errorOnly);
  SetLogFile(FLogIdStreamDbg, FOutputPath + "QM_StreamDbg_LOG_" + IntToText(id) + ".txt",
             errorOnly);
}

// Recordings are never overwritten: a second one started in the same second
// gets a numbered name.
std::filesystem::path TSourceItem::CreateReportDataFile(TExclusiveFile& file,
                                                        std::string& message) const {
  const std::string stem =
      ArchiveTimeToText(FServices.Clock->NowLocal()) + "_" + IntToText(FReportId);
  return CreateUniqueFile(FOutputPath, stem, "_QM_ReportData.txt", file, message);
}

bool TSourceItem::StartSaveReportData(int id, std::string& message) {
  // Any running recording is closed first, and the failure counters start fresh for the new file.
  StopSaveReportData();
  FReportId = id;
  FReportFailures = TWriteFailures();
  FReportFile = CreateReportDataFile(FReportStream, message);
  // An empty path is how CreateReportDataFile reports failure; message then holds the reason.
  if (FReportFile.empty()) {
    LogErrorText(FLogId, FDbgTag + ".StartSaveReportData failed: " + message);
    return false;
  }
  Log(" SaveReportData to " + FReportFile.string());
  return true;
}

void TSourceItem::StopSaveReportData() {
  if (!FReportStream.IsOpen()) return;
  Log(" StopSaveReportData");
  FReportStream.Close();
}

void TSourceItem::AppendReportLine(std::string_view line) {
  if (!FReportStream.IsOpen()) return;
  const int64_t now = FServices.Clock->MonotonicMs();
  // While the failure state holds writes back, the line is only counted as lost.
  if (!FReportFailures.MayTry(now)) {
    FReportFailures.Lost();
    return;
  }
  // FReportLine is a member so that a line still waiting to be written is at hand for
  // ResumeReportData.
  FReportLine.assign(line);
  FReportLine += "\r\n";
  // After lost lines, the next line goes into a new file instead of continuing the old one.
  if (FReportFailures.GapToMark()) {
    ResumeReportData(now);
    return;
  }
  // One write per line: a crash loses at most the line being written.
  if (!FReportStream.WriteWhole(FReportLine)) ReportDataFailed(now, FReportFile, std::strerror(errno));
}

void TSourceItem::ResumeReportData(int64_t nowMs) {
  // The new file is kept only once the line is in it: while the disk stays
  // full no empty files pile up.
  TExclusiveFile next;
  std::string message;
  const std::filesystem::path name = CreateReportDataFile(next, message);
  if (name.empty()) {
    ReportDataFailed(nowMs, FReportFile, message);
    return;
  }
  if (!next.WriteWhole(FReportLine)) {
    // errno is read before Close and remove, which could change it.
    const std::string reason = std::strerror(errno);
    next.Close();
    std::error_code ignored;
    // Removing with an error_code keeps a failed removal from throwing.
    std::filesystem::remove(name, ignored);
    ReportDataFailed(nowMs, name, reason);
    return;
  }
  // The new file replaces the current stream and name only after the line is in it.
  FReportStream = std::move(next);
  FReportFile = name;
  // The gap size is read before Succeeded and GapMarked update the failure state, so the message
  // below can report it.
  const auto gap = static_cast<int64_t>(FReportFailures.GapSize());
  FReportFailures.Succeeded();
  FReportFailures.GapMarked();
  Log(" SaveReportData resumed in " + FReportFile.string());
  if (FServices.OnFileMessage) {
    FServices.OnFileMessage(false, "Recording continues in " + FReportFile.string() + " after " +
                                       IntToText(gap) + " reports not written");
  }
}

void TSourceItem::ReportDataFailed(int64_t nowMs, const std::filesystem::path& file,
                                   const std::string& reason) {
  // Every failure is counted and logged. The user callback runs only when Failed says so; its
  // first argument is true here and false in ResumeReportData.
  FReportFailures.Lost();
  const std::string text = "Recording not written: cannot write " + file.string() + ": " + reason;
  LogErrorText(FLogId, FDbgTag + ".SaveReportData " + text);
  if (FReportFailures.Failed(nowMs) && FServices.OnFileMessage) FServices.OnFileMessage(true, text);
}

bool TSourceItem::StartSaveBinaryData(int id, std::string& message) {
  // Without a device there is nothing to record, so no file is created.
  if (!FDevice) {
    message = "No connection";
    return false;
  }
  const std::string stem = ArchiveTimeToText(FServices.Clock->NowLocal()) + "_" + IntToText(id);
  TExclusiveFile reserved;
  const std::filesystem::path name =
      CreateUniqueFile(FOutputPath, stem, "_QM_BinaryData.bin", reserved, message);
  if (name.empty()) return false;
  // The unique file only reserves the name. It is closed so the device can open it by that name.
  reserved.Close();
  if (!FDevice->StartSaveBinaryData(name.string())) {
    std::error_code ignored;
    // If the device refuses, the reserved empty file is removed again.
    std::filesystem::remove(name, ignored);
    message = "Binary recording not possible for " + FDevice->ToString();
    return false;
  }
  return true;
}

void TSourceItem::StopSaveBinaryData() {
  // Does nothing without a device.
  if (FDevice) FDevice->StopSaveBinaryData();
}

}  // namespace orb
