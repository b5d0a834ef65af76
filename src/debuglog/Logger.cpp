/*
 * Writes timestamped, thread-tagged lines to one log file, or to an in-memory ring of lines while
 * no file is open and saving is on. Each public logging method checks the atomic Active flag,
 * takes FLockObj and goes through Emit, which writes through WriteRaw or saves the line with
 * SaveLine; every private helper here expects the lock to be held already. After each full line,
 * CheckLimits may wrap the file (logOverwrite) or rotate to a new name through Rotate,
 * ApplyFileName and OpenFile. The limit and closing messages go through Emit themselves, so
 * FDontCheckSize stops them from triggering a second check. In error-log mode, a closed file that
 * saw no LogError or LogException is deleted.
 */
#include "debuglog/Logger.h"

#include <cxxabi.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <typeinfo>

#include "platform/NumberFormat.h"
#include "platform/WorkerThread.h"

namespace orb {

namespace fs = std::filesystem;

namespace {
// 30 * 60 * 1000 = 1,800,000 ms after opening; LimitReached checks it only in error-log mode and
// only when the limit type is not logOverwrite.
constexpr int64_t kErrorLogTimeLimitMs = 30 * 60 * 1000;  // 1/48 day
// CloseFile writes this line twice before and twice after the closing line in logOverwrite mode,
// where writing starts over at the top of the file.
constexpr std::string_view kStarLine =
    "*********************************************************\r\n";  // 57 stars
constexpr std::string_view kNoStack = "(not available)";

// Used in the header line of each opened file and in the keep message of HandlePreviousFile.
const char* BoolText(bool value) { return value ? "True" : "False"; }

}  // namespace

// The demangler allocates its result with malloc, hence std::free as the deleter. A non-zero
// status or a null result falls back to the mangled name.
std::string ExceptionClassName(const std::exception& exception) {
  const char* mangled = typeid(exception).name();
  int status = 0;
  std::unique_ptr<char, decltype(&std::free)> demangled(
      abi::__cxa_demangle(mangled, nullptr, nullptr, &status), &std::free);
  return status == 0 && demangled ? std::string(demangled.get()) : std::string(mangled);
}

// Reserving 256 bytes lets typical lines be built without reallocating FLine.
TLogger::TLogger(int id, IClock& clock) : Fid(id), FClock(clock) { FLine.reserve(256); }

// LogIt takes FLockObj itself, so it must run before the lock_guard, because std::mutex is not
// recursive. ApplyFileName with an empty name then closes the file and applies the error-log
// deletion rules.
TLogger::~TLogger() {
  LogIt("TLogger.Destroy(" + std::to_string(Fid) + ")");
  std::lock_guard lock(FLockObj);
  ApplyFileName({}, false);
}

void TLogger::LogIt(std::string_view text) { WriteLine({}, text); }

void TLogger::LogWarning(std::string_view text) { WriteLine("WARN:  ", text); }

// Not routed through WriteLine, because the error mark must be set under the same lock as the
// write.
void TLogger::LogError(std::string_view text) {
  if (!Active()) return;
  std::lock_guard lock(FLockObj);
  // Marked before writing: the line may rotate the file, and the mark
  // belongs to the file that holds it.
  if (FLogFile.IsOpen()) FErrorOccurred = true;
  Emit("ERROR: ", text);
}

// Continues the current line without a line end and without a limit check; the line is stamped
// only if it is the first text since the last line end. Without an open file the text is dropped,
// and the ring is not used.
void TLogger::LogAppend(std::string_view text) {
  if (!Active()) return;
  std::lock_guard lock(FLockObj);
  if (!FLogFile.IsOpen()) return;
  if (FNewLined) {
    FormatLine({}, text);
    if (!WriteRaw(FLine)) return;
  } else if (!WriteRaw(text)) {
    return;
  }
  // The line now stays open; the next Emit ends it with "\r\n" before writing its own line.
  FNewLined = false;
  FisEmpty = false;
}

// Ends a line left open by LogAppend; a line that is already ended is left alone. The limit check
// happens here because a line was just completed.
void TLogger::LogNewLine() {
  if (!Active()) return;
  std::lock_guard lock(FLockObj);
  if (!FLogFile.IsOpen() || FNewLined) return;
  if (!WriteRaw("\r\n")) return;
  FNewLined = true;
  CheckLimits();
}

// Writes three lines: ERROR, EXCEP (demangled class name and what()) and STACK. The error mark is
// set before writing, as in LogError.
void TLogger::LogException(std::string_view text, const std::exception& exception) {
  if (!Active()) return;
  std::lock_guard lock(FLockObj);
  if (FLogFile.IsOpen()) FErrorOccurred = true;
  Emit("ERROR: ", text);
  Emit("EXCEP: ", ExceptionClassName(exception) + " " + exception.what());
  // A caught exception carries no record of where it was thrown.
  Emit("STACK: ", kNoStack);
  // Lines reach the ring only while no file is open, so the ring is dumped only then.
  if (!FLogFile.IsOpen() && FSaveEnabled) DumpSavedLines();
}

void TLogger::SetLogFileName(const std::string& name) {
  std::lock_guard lock(FLockObj);
  // Reopening is skipped only when the name is unchanged, SetLimit changed nothing since the last
  // open, and the file is open (or the name is empty, so nothing is open). An open that failed
  // under the same name is therefore retried, and new limits are applied by passing the same name
  // again.
  if (name == FLogFileName && !FLogLimitsChanged && (FLogFile.IsOpen() || name.empty())) return;
  ApplyFileName(name, false);
}

std::string TLogger::LogFileName() const {
  std::lock_guard lock(FLockObj);
  return FLogFileName;
}

std::string TLogger::InternLogFileName() const {
  std::lock_guard lock(FLockObj);
  return FInternLogFileName;
}

bool TLogger::LogEnabled() const {
  std::lock_guard lock(FLockObj);
  return FLogFile.IsOpen();
}

std::string TLogger::ErrorMsg() const {
  std::lock_guard lock(FLockObj);
  return FErrorMsg;
}

void TLogger::SetErrorLog(bool errorLog) {
  std::lock_guard lock(FLockObj);
  FErrorLog = errorLog;
}

bool TLogger::ErrorLog() const {
  std::lock_guard lock(FLockObj);
  return FErrorLog;
}

// logUnlimited always stores size 0; any other type given 0 gets kDefaultSizeLimit (20,971,520
// bytes). The open file is not touched: FLogLimitsChanged only makes the next SetLogFileName
// reopen it.
void TLogger::SetLimit(TLogLimitType type, uint32_t size) {
  std::lock_guard lock(FLockObj);
  if (type == logUnlimited) {
    size = 0;
  } else if (size == 0) {
    size = kDefaultSizeLimit;
  }
  if (type == FLogLimitType && size == FLogSizeLimit) return;
  FLogLimitType = type;
  FLogSizeLimit = size;
  FLogLimitsChanged = true;
}

TLogLimitType TLogger::LimitType() const {
  std::lock_guard lock(FLockObj);
  return FLogLimitType;
}

uint32_t TLogger::SizeLimit() const {
  std::lock_guard lock(FLockObj);
  return FLogSizeLimit;
}

void TLogger::SetHeaderLines(std::vector<std::string> lines) {
  std::lock_guard lock(FLockObj);
  FHeaderLines = std::move(lines);
}

std::vector<std::string> TLogger::HeaderLines() const {
  std::lock_guard lock(FLockObj);
  return FHeaderLines;
}

void TLogger::SetSaveEnabled(bool enabled) {
  std::lock_guard lock(FLockObj);
  // The ring of kSavedLimit (1000) lines is allocated once; switching saving off keeps the buffer
  // and its lines.
  if (enabled && FSavedArray.empty()) FSavedArray.resize(kSavedLimit);
  FSaveEnabled = enabled;
  UpdateActive();
}

bool TLogger::SaveEnabled() const {
  std::lock_guard lock(FLockObj);
  return FSaveEnabled;
}

// "logs" and "logs/" both end up stored as "logs/". Errors from create_directories are ignored,
// and the filesystem work happens before the lock is taken.
void TLogger::SetSavePath(const std::string& folder) {
  std::string path = folder;
  if (!path.empty() && path.back() == '/') path.pop_back();
  if (!path.empty()) {
    std::error_code error;
    fs::create_directories(path, error);
    path += '/';
  }
  std::lock_guard lock(FLockObj);
  FSavePath = std::move(path);
}

std::string TLogger::SavePath() const {
  std::lock_guard lock(FLockObj);
  return FSavePath;
}

void TLogger::WriteLine(std::string_view prefix, std::string_view text) {
  if (!Active()) return;
  std::lock_guard lock(FLockObj);
  Emit(prefix, text);
}

// With a file open, it ends an open LogAppend line, writes the formatted line with "\r\n" and
// checks the limits. Without a file but with saving on, the line goes into the ring without a line
// end; DumpSavedLines adds it. With neither, the line is dropped.
void TLogger::Emit(std::string_view prefix, std::string_view text) {
  if (FLogFile.IsOpen()) {
    if (!FNewLined) {
      if (!WriteRaw("\r\n")) return;
      FNewLined = true;
    }
    FormatLine(prefix, text);
    FLine += "\r\n";
    // A failed write has already closed the file in WriteRaw, so the limit check is skipped.
    if (!WriteRaw(FLine)) return;
    FisEmpty = false;
    CheckLimits();
  } else if (FSaveEnabled) {
    FormatLine(prefix, text);
    SaveLine();
  }
}

// The layout is the time of day or 12 blanks, a space, 8 hex digits of the thread id or 8 blanks,
// a space, the prefix and the text. A second line from the same thread in the same millisecond
// therefore starts with 22 blanks.
void TLogger::FormatLine(std::string_view prefix, std::string_view text) {
  FLine.clear();
  const TDateTime now = FClock.NowLocal();
  const int64_t nowMs = DateTimeToUnixMs(now);
  if (nowMs != FLastTimeMs) {
    FLastTimeMs = nowMs;
    FLine += TimeOfDayToText(now);
  } else {
    FLine.append(12, ' ');
  }
  FLine += ' ';
  const uint32_t thread = CurrentThreadId();
  if (thread != FLastThreadId) {
    FLastThreadId = thread;
    FLine += IntToHex(thread, 8);
  } else {
    FLine.append(8, ' ');
  }
  FLine += ' ';
  FLine += prefix;
  FLine += text;
}

// FFilePosition counts every byte written since opening or since the last wrap; LimitReached
// compares it with the size limit.
bool TLogger::WriteRaw(std::string_view data) {
  if (FLogFile.Write(data)) {
    FFilePosition += static_cast<int64_t>(data.size());
    return true;
  }
  // A full disk or a lost file must not disturb the program: file logging
  // just stops.
  FLogFile.Close();
  UpdateActive();
  return false;
}

// FDontCheckSize is set while the reason line and the wrap or rotate run, because they log through
// Emit, which would call back into this method.
void TLogger::CheckLimits() {
  if (FDontCheckSize || !FLogFile.IsOpen()) return;
  const TLimitReached reached = LimitReached();
  if (reached == TLimitReached::none) return;
  FDontCheckSize = true;
  const std::string now = DateTimeToText(FClock.NowLocal());
  if (reached == TLimitReached::size) {
    Emit({}, "LogSizeLimit (" + std::to_string(FLogSizeLimit) + ") reached " + now);
  } else {
    Emit({}, "LogTimeLimit (half an hour) reached " + now);
  }
  // The reason line itself may have failed and closed the file.
  if (FLogFile.IsOpen()) {
    if (FLogLimitType == logOverwrite) {
      // The file is truncated to its current length and writing restarts at offset 0, so the older
      // lines after the write position stay until they are overwritten.
      if (FLogFile.TruncateAtPosition() && FLogFile.Seek(0)) {
        FFilePosition = 0;
        Emit({}, "Log file overwritten: " + FInternLogFileName + ", " + now);
      } else {
        FLogFile.Close();
        UpdateActive();
      }
    } else {
      Rotate(reached);
    }
  }
  FDontCheckSize = false;
}

// The size check comes first, so size wins when both limits are reached. For example, with the
// default limit a file rotates once FFilePosition reaches 20,971,520. The time is measured with
// the monotonic clock from FOpenMs.
TLogger::TLimitReached TLogger::LimitReached() const {
  if (FLogLimitType != logUnlimited && FFilePosition >= static_cast<int64_t>(FLogSizeLimit)) {
    return TLimitReached::size;
  }
  if (FErrorLog && FLogLimitType != logOverwrite &&
      FClock.MonotonicMs() - FOpenMs > kErrorLogTimeLimitMs) {
    return TLimitReached::time;
  }
  return TLimitReached::none;
}

void TLogger::Rotate(TLimitReached reason) {
  const bool timeRotation = reason == TLimitReached::time;
  // A time rotation always moves to a new name: reopening the same file
  // would empty a file that is meant to be kept for its errors.
  const std::string next = NextInternName(FLogLimitType == logCreateNew || timeRotation);
  Emit({}, "Continue in next Log file: " + next);
  if (FErrorLog) {
    // On a time rotation, the file from the rotation before is kept or deleted here, before the
    // record of it is replaced by the file being closed now.
    if (timeRotation) HandlePreviousFile();
    FPreviousFilename = FInternLogFileName;
    FPreviousErrorOccurred = FErrorOccurred;
  }
  const std::string configured = FLogFileName;
  // FPreviousFilename now names the closing file, so ApplyFileName deletes it unless it saw an
  // error. rotating=true keeps that record, and FLogFileName is restored afterwards because
  // ApplyFileName cleared it.
  ApplyFileName({}, true);
  FLogFileName = configured;
  OpenFile(next);
  UpdateActive();
}

void TLogger::HandlePreviousFile() {
  // None before the first rotation; a previous file without errors was
  // already deleted when it was closed.
  std::error_code error;
  // A filesystem error from exists counts as the file being gone.
  if (FPreviousFilename.empty() || !fs::exists(FPreviousFilename, error)) return;
  if (FErrorOccurred || FPreviousErrorOccurred) {
    Emit({}, "keep Previous logfile: " + FPreviousFilename + " ErrorOccurred: actual=" +
                 BoolText(FErrorOccurred) + " Previous=" + BoolText(FPreviousErrorOccurred));
  } else if (DeleteFile(FPreviousFilename)) {
    Emit({}, "Previous logfile deleted: " + FPreviousFilename);
  } else {
    Emit({}, "Previous logfile delete failed: " + FPreviousFilename);
  }
}

// Open state, emptiness and name are captured first, because CloseFile writes a closing line
// through Emit, which clears FisEmpty, and then closes the file.
void TLogger::ApplyFileName(const std::string& name, bool rotating) {
  const bool wasEmpty = FisEmpty;
  const bool wasOpen = FLogFile.IsOpen();
  const std::string closedName = FInternLogFileName;
  CloseFile();
  FLogFileName = name;
  if (!name.empty()) {
    // In logCreateNew the first file already gets a stamped name. On failure, OpenFile clears both
    // names and sets FErrorMsg, and FLogLimitsChanged stays set.
    if (OpenFile(NextInternName(FLogLimitType == logCreateNew))) FLogLimitsChanged = false;
  } else {
    if (FErrorLog) {
      if (!FPreviousErrorOccurred && !FPreviousFilename.empty()) DeleteFile(FPreviousFilename);
      if (!FErrorOccurred && wasOpen) DeleteFile(closedName);
    }
    // FisEmpty is set after the header lines in OpenFile, so a file holding only its header is
    // deleted when it is closed.
    if (wasEmpty && wasOpen) DeleteFile(closedName);
    FInternLogFileName.clear();
    // A rotation keeps the previous-file record for the HandlePreviousFile call of the next time
    // rotation.
    if (!rotating) {
      FPreviousFilename.clear();
      FPreviousErrorOccurred = false;
    }
  }
  UpdateActive();
}

void TLogger::CloseFile() {
  if (!FLogFile.IsOpen()) return;
  // Limit checks are off while the closing lines are written, so closing cannot start a rotation.
  const bool checking = FDontCheckSize;
  FDontCheckSize = true;
  const std::string closed = "Log file closed, " + DateTimeToText(FClock.NowLocal());
  if (FLogLimitType == logOverwrite) {
    std::string frame = "\r\n";
    frame += kStarLine;
    frame += kStarLine;
    // The frame starts with "\r\n" and so ends any open line; FNewLined stops Emit from adding
    // another line end.
    if (WriteRaw(frame)) FNewLined = true;
    Emit({}, closed);
    frame.assign(kStarLine);
    frame += kStarLine;
    if (FLogFile.IsOpen()) WriteRaw(frame);
  } else {
    Emit({}, closed);
  }
  FDontCheckSize = checking;
  FLogFile.Close();
  // Resetting both values makes the first line of the next file show its time and thread.
  FLastThreadId = 0;
  FLastTimeMs = -1;
}

// Resets the per-file state, then writes the opening line, the ID/limits line and FHeaderLines
// with limit checks off, so a small size limit cannot rotate in the middle of the header.
bool TLogger::OpenFile(const std::string& internName) {
  FErrorMsg.clear();
  std::string error;
  if (!FLogFile.Open(internName, true, error)) {
    FErrorMsg = "Logfile not created: " + internName;
    FLogFileName.clear();
    FInternLogFileName.clear();
    return false;
  }
  FInternLogFileName = internName;
  FFilePosition = 0;
  FNewLined = true;
  FErrorOccurred = false;
  FOpenMs = FClock.MonotonicMs();
  const bool checking = FDontCheckSize;
  FDontCheckSize = true;
  Emit({}, DateTimeToText(FClock.NowLocal()) + " Log file opened: " + internName);
  Emit({}, "ID=" + std::to_string(Fid) + ", SizeLimit=" + std::to_string(FLogSizeLimit) +
               ", Type=" + LogLimitTypeName(FLogLimitType) + ", errorLog=" + BoolText(FErrorLog));
  for (const std::string& line : FHeaderLines) Emit({}, line);
  FDontCheckSize = checking;
  FisEmpty = true;
  // A header write can fail and close the file, so the open state is returned rather than true.
  return FLogFile.IsOpen();
}

// For example, "debug.log" becomes "debug_<stamp>.log", and if that exists, "debug_<stamp>_1.log",
// "debug_<stamp>_2.log" and so on. A name without an extension gets the stamp at its end. An
// unstamped name is the configured name itself.
std::string TLogger::NextInternName(bool stamped) const {
  if (!stamped) return FLogFileName;
  const std::string extension = fs::path(FLogFileName).extension().string();
  const std::string base = FLogFileName.substr(0, FLogFileName.size() - extension.size()) + "_" +
                           DateTimeToCompactText(FClock.NowLocal());
  // Two rotations within one second must not empty the first file.
  std::string name = base + extension;
  std::error_code error;
  for (int n = 1; fs::exists(name, error); ++n) name = base + "_" + std::to_string(n) + extension;
  return name;
}

// std::filesystem::remove reports a missing file with false and no error, so that case also
// returns true here.
bool TLogger::DeleteFile(const std::string& name) const {
  std::error_code error;
  fs::remove(name, error);
  return !error;
}

// FSaveIndex is the next slot. After it wraps at 1000, FSaveFull marks that slot as holding the
// oldest line.
void TLogger::SaveLine() {
  FSavedArray[static_cast<size_t>(FSaveIndex)] = FLine;
  if (++FSaveIndex == kSavedLimit) {
    FSaveIndex = 0;
    FSaveFull = true;
  }
}

// Lines are written oldest first. For example, after 1003 saved lines FSaveIndex is 3, so slots 3
// to 999 come first, then 0 to 2. The ring is not cleared afterwards, and the file name carries
// Fid and a millisecond time stamp.
void TLogger::DumpSavedLines() {
  std::string content;
  const auto append = [&](int from, int to) {
    for (int i = from; i < to; ++i) {
      content += FSavedArray[static_cast<size_t>(i)];
      content += "\r\n";
    }
  };
  if (FSaveFull) append(FSaveIndex, kSavedLimit);
  append(0, FSaveIndex);
  const std::string name = FSavePath + "ExceptionLog_" + std::to_string(Fid) + "_" +
                           DateTimeToCompactTextMs(FClock.NowLocal()) + ".txt";
  std::string error;
  WriteFileAtomic(name, content, error);  // best effort: the program goes on either way
}

void TLogger::UpdateActive() {
  // The release store pairs with the acquire load in Active(). Every change to the open state or
  // to FSaveEnabled must be followed by this call.
  FActive.store(FLogFile.IsOpen() || FSaveEnabled, std::memory_order_release);
}

}  // namespace orb
