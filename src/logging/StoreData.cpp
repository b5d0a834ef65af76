#include "logging/StoreData.h"

#include <unistd.h>

#include <cmath>
#include <filesystem>

#include "debuglog/LogUnit.h"
#include "platform/ConvertError.h"
#include "platform/NumberFormat.h"
#include "protocol/QM_TextUtils.h"
#include "settings/App_Settings.h"

namespace orb {
namespace {

namespace fs = std::filesystem;

constexpr int64_t kMsPerMinute = 60'000;
constexpr int64_t kMsPerHour = 3'600'000;
// A state file naming more minute files than an hour can have is damaged.
constexpr int32_t kMaxListedFiles = 10'000;

int64_t UnixMs(TDateTime value) { return DateTimeToUnixMs(value); }

TDateTime Truncated(TDateTime value, int64_t unitMs) {
  const int64_t ms = UnixMs(value);
  return DateTimeFromUnixMs(ms - ((ms % unitMs) + unitMs) % unitMs);
}

bool IsSet(TDateTime value) { return value.Days != 0; }

std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

}  // namespace

TStoreDataClass::TStoreDataClass(int aLogId, std::string root, const IClock& clock)
    : FLogId(aLogId), FClock(clock), FLoader(aLogId), FWriter(aLogId) {
  if (!root.empty() && root.back() != '/' && root.back() != '\\') root += '/';
  FRootPath = std::move(root);
  LogDebug(FLogId, "### Store.RootPath=" + FRootPath);
  CheckExclusive();
  FArchivePath = FRootPath + "MeasuringData_Archive/";
  FCurrentPath = FRootPath + "MeasuringData_Current/";
  Restart();
}

TStoreDataClass::~TStoreDataClass() {
  std::lock_guard lock(FLock);
  if (!FExclusiveLocked) return;
  if (!FClosed) ForceSaveData();
  const std::string path = FRootPath + std::string(kLockFileName);
  std::error_code code;
  fs::remove(path, code);
  FLockFile.Close();
  LogDebug(FLogId, "### Store.UnLockExclusive File deleted: " + path);
}

void TStoreDataClass::SetOnError(TNotifyError handler) {
  std::lock_guard lock(FLock);
  FOnError = handler;
  FWriter.SetOnError([this, handler](const std::string& text) {
    if (handler) handler(this, text);
    else LogErrorText(FLogId, "### Store" + text);
  });
  FLoader.SetOnError(std::move(handler));
}

void TStoreDataClass::Error(const std::string& text) const {
  if (FOnError) {
    FOnError(this, text);
  } else {
    LogErrorText(FLogId, "### Store" + text);
  }
}

TDateTime TStoreDataClass::Now() const { return Truncated(FClock.NowUtc(), 1000); }

// ---- The root folder and its lock ---------------------------------------------------------

void TStoreDataClass::CheckExclusive() {
  const std::string path = FRootPath + std::string(kLockFileName);
  if (!fs::exists(path)) return;
  std::string content;
  std::string error;
  ReadWholeFile(path, content, error);
  const std::string owner = FirstLine(content);
  TExclusiveFile probe;
  if (!probe.Open(path, false, error)) {
    const std::string text = "Storage Root Directory " + FRootPath + " is already used by " + owner;
    Error("." + text);
    throw EStoreRootInUse(text);
  }
  // Nobody holds the lock: the file is left over from a program that ended.
  if (owner == ExecutablePath().string()) {
    Error(".CheckExclusive: Delete own old exclusive file " + path);
  } else {
    Error(".CheckExclusive: Take over stale exclusive file of " + owner);
  }
  probe.Close();
  std::error_code code;
  fs::remove(path, code);
}

void TStoreDataClass::LockExclusive() {
  if (FExclusiveLocked) return;
  const std::string path = FRootPath + std::string(kLockFileName);
  std::string error;
  if (!FLockFile.Open(path, true, error) ||
      !FLockFile.Write(ExecutablePath().string() + "\nPID " + IntToText(getpid()) + "\n")) {
    Error(".LockExclusive failed: " + path + "\r\n" + error);
    FLockFile.Close();
    return;
  }
  FExclusiveLocked = true;
  LogDebug(FLogId, "### Store.LockExclusive File created: " + path);
}

void TStoreDataClass::CreateFolders() {
  for (const auto& [path, text] : {std::pair{FArchivePath, "### Store.Archivepath created: "},
                                   std::pair{FCurrentPath, "### Store.Currentpath created: "}}) {
    if (fs::exists(path)) continue;
    std::error_code code;
    fs::create_directories(path, code);
    if (code) {
      Error(".CreateFolders: " + path + "\r\n" + code.message());
    } else {
      LogDebug(FLogId, text + path);
    }
  }
}

void TStoreDataClass::SetStorageEnabled(bool Value) {
  std::lock_guard lock(FLock);
  if (Value == FStorageEnabled) return;
  FStorageEnabled = Value;
  if (!Value) {
    FCheckDirectories = true;  // the lock file stays
    return;
  }
  CreateFolders();
  LockExclusive();
  FCheckDirectories = false;
}

bool TStoreDataClass::StorageEnabled() const {
  std::lock_guard lock(FLock);
  return FStorageEnabled;
}

// ---- Archiving ----------------------------------------------------------------------------

std::string TStoreDataClass::MinuteFileName(TDateTime minute) const {
  return FCurrentPath + ArchiveTimeToText(minute) + ".dat";
}

std::string TStoreDataClass::GetArchiveFilename(TDateTime aStamp) const {
  return FArchivePath + ArchiveTimeToText(Truncated(aStamp, kMsPerHour)) + ".dat";
}

bool TStoreDataClass::IsArchiveData(TDateTime aStamp) {
  // An hour that has just ended may still be packed.
  const std::string name = GetArchiveFilename(aStamp);
  FWriter.WaitFor(name);
  return fs::exists(name);
}

void TStoreDataClass::BeginMinute(TDateTime now) {
  FCurrentStartTime = Truncated(now, kMsPerMinute);
  FCurrentFilename = MinuteFileName(FCurrentStartTime);
  FStartCurrentTime = now;
}

void TStoreDataClass::TakeData(std::string_view Data) {
  if (Data.empty()) return;
  std::lock_guard lock(FLock);
  if (!FStorageEnabled || FClosed) return;
  if (FCheckDirectories) {
    CreateFolders();
    LockExclusive();
    FCheckDirectories = false;
  }
  const TDateTime now = Now();
  // After a restart inside the saved minute its items are still in the
  // list and the minute simply goes on: nothing is written twice or lost.
  FIniStartTime = {};
  if (FCurrentFilename.empty()) BeginMinute(now);
  if (FArchiveFilename.empty()) {
    FArchiveFilename = GetArchiveFilename(FCurrentStartTime);
    FStartArchiveTime = now;
  }
  FDataList.emplace_back(Data);
  if (UnixMs(now) < UnixMs(FCurrentStartTime) + kMsPerMinute) return;
  FWriter.Queue(MinuteJob(now));
  FDataList.clear();
  FArchiveList.push_back(FCurrentFilename);
  BeginMinute(now);
  // The hour is over when the new minute belongs to another hour, whether
  // or not an item came in its first minute.
  const std::string nextArchive = GetArchiveFilename(FCurrentStartTime);
  if (nextArchive == FArchiveFilename) return;
  FWriter.Queue(HourJob(true));
  FArchiveList.clear();
  FArchiveFilename = nextArchive;
  FStartArchiveTime = now;
}

TArchiveJob TStoreDataClass::MinuteJob(TDateTime now) {
  TArchiveJob job;
  job.Kind = TArchiveJob::TKind::Minute;
  job.Target = FCurrentFilename;
  job.Start = FStartCurrentTime;
  job.End = now;
  job.Items = std::move(FDataList);
  return job;
}

TArchiveJob TStoreDataClass::HourJob(bool removeParts) {
  TArchiveJob job;
  job.Kind = TArchiveJob::TKind::Hour;
  job.Target = FArchiveFilename;
  job.Parts = FArchiveList;
  job.RemoveParts = removeParts;
  return job;
}

// ---- End and restart ----------------------------------------------------------------------

bool TStoreDataClass::Close() {
  std::lock_guard lock(FLock);
  if (!FExclusiveLocked || FClosed) return true;
  FClosed = true;
  return ForceSaveData();
}

bool TStoreDataClass::ForceSaveData() {
  FWriter.Drain();
  // Minute files that could not be written are missing from the hour: its
  // pack would replace the hourly file with less, so it waits for the next
  // run, which finds the minute files in the state file.
  bool written = FWriter.Unwritten() == 0;
  TAppSettings state;
  if (IsSet(FCurrentStartTime)) {
    state.SetValue("CurrentStartTime", ArchiveTimeToText(FCurrentStartTime));
  }
  state.SetValue("DataListCount", static_cast<int32_t>(FDataList.size()));
  if (!FDataList.empty()) {
    if (FWriter.Run(MinuteJob(Now()))) FArchiveList.push_back(FCurrentFilename);
    else written = false;
  }
  state.SetValue("ArchivFileName", FArchiveFilename);
  state.SetValue("ArchivListCount", static_cast<int32_t>(FArchiveList.size()));
  for (size_t i = 0; i < FArchiveList.size(); ++i) {
    state.SetValue("CurrentFile" + IntToText(static_cast<int64_t>(i + 1)), FArchiveList[i]);
  }
  if (written && !FArchiveList.empty() && !FArchiveFilename.empty()) FWriter.Run(HourJob(false));
  if (!fs::exists(FCurrentPath)) return written;
  try {
    state.SaveSettings(FCurrentPath + std::string(kStateFileName));
  } catch (const std::exception& e) {
    Error(".ForceSaveData: " + std::string(e.what()));
    return false;
  }
  return written;
}

void TStoreDataClass::Restart() {
  const std::string path = FCurrentPath + std::string(kStateFileName);
  TAppSettings state;
  try {
    // Without a state file (the first run, or every run so far crashed)
    // only the unlisted minute files are looked after.
    if (fs::exists(path)) state.LoadFromFile(path);
  } catch (const std::exception& e) {
    Error(".Restart: " + std::string(e.what()));
    return;
  }
  try {
    FIniStartTime = ArchiveTimeFromText(state.GetValue("CurrentStartTime", ""));
  } catch (const EConvertError&) {
    FIniStartTime = {};
  }
  FArchiveFilename = state.GetValue("ArchivFileName", "");
  const int32_t listed =
      std::clamp(state.GetValue("ArchivListCount", int32_t{0}), 0, kMaxListedFiles);
  for (int32_t i = 1; i <= listed; ++i) {
    std::string file = state.GetValue("CurrentFile" + IntToText(i), "");
    if (!file.empty()) FArchiveList.push_back(std::move(file));
  }
  if (!FArchiveList.empty()) FCurrentFilename = FArchiveList.back();
  const int32_t pending = state.GetValue("DataListCount", int32_t{0});
  std::error_code code;

  const TDateTime now = Now();
  const int64_t minuteNow = UnixMs(Truncated(now, kMsPerMinute));
  if (pending < 1 || !IsSet(FIniStartTime) || UnixMs(FIniStartTime) + kMsPerMinute <= minuteNow) {
    FCurrentFilename.clear();
  } else {
    // The saved minute is still running: its items go back into the list.
    std::vector<TStoreDataRecord> records;
    if (FLoader.LoadFromFile(FCurrentFilename, records, SIZE_MAX) && !records.empty()) {
      const TStoreDataRecord& last = records.back();
      FStartCurrentTime = last.StartTime;
      FCurrentStartTime = FIniStartTime;
      for (size_t at = 0; at < last.Data.size();) {
        const size_t length = static_cast<uint8_t>(last.Data[at]);
        const size_t size = std::min(length + 1, last.Data.size() - at);
        FDataList.emplace_back(last.Data.substr(at, size));
        at += size;
      }
      // The file stays until the minute is written again under its name
      // with these items and the new ones.
      FArchiveList.pop_back();
    } else {
      FCurrentFilename.clear();
    }
  }

  const int64_t hourNow = UnixMs(Truncated(now, kMsPerHour));
  const bool savedHourOver =
      !IsSet(FIniStartTime) || UnixMs(Truncated(FIniStartTime, kMsPerHour)) < hourNow;
  std::vector<std::string> unlisted = UnlistedMinuteFiles();
  // Those of the saved hour belong to its list before it is packed or goes
  // on; not when its hourly file was written already without them.
  if (!FArchiveFilename.empty() && (!savedHourOver || !fs::exists(FArchiveFilename))) {
    std::erase_if(unlisted, [this](const std::string& file) {
      if (HourFileOfMinuteFile(file) != FArchiveFilename) return false;
      FArchiveList.push_back(file);
      return true;
    });
    std::sort(FArchiveList.begin(), FArchiveList.end());
  }

  if (savedHourOver) {
    // The saved hour is over: pack it, unless its file was already written.
    if (!FArchiveFilename.empty() && !fs::exists(FArchiveFilename)) {
      FWriter.Run(HourJob(true));
    } else {
      for (const std::string& file : FArchiveList) fs::remove(file, code);
    }
    FArchiveList.clear();
    FArchiveFilename.clear();
    FCurrentFilename.clear();
  } else if (!FArchiveFilename.empty()) {
    // Written again when the hour is over.
    fs::remove(FArchiveFilename, code);
  }
  AdoptUnlistedHours(unlisted, now);
}

std::vector<std::string> TStoreDataClass::UnlistedMinuteFiles() const {
  std::vector<std::string> files;
  std::error_code code;
  for (const auto& entry : fs::directory_iterator(FCurrentPath, code)) {
    const std::string name = entry.path().filename().string();
    constexpr std::string_view kExtension = ".dat";
    if (!entry.is_regular_file(code) || !name.ends_with(kExtension)) continue;
    const std::string_view stem = std::string_view(name).substr(0, name.size() - kExtension.size());
    TDateTime minute{};
    try {
      minute = ArchiveTimeFromText(stem);
    } catch (const EConvertError&) {
      continue;
    }
    // Only names the store itself gives: a whole minute, written as it writes it.
    const std::string file = MinuteFileName(minute);
    if (file != FCurrentPath + name || UnixMs(Truncated(minute, kMsPerMinute)) != UnixMs(minute)) {
      continue;
    }
    if (file == FCurrentFilename ||
        std::find(FArchiveList.begin(), FArchiveList.end(), file) != FArchiveList.end()) {
      continue;
    }
    files.push_back(file);
  }
  std::sort(files.begin(), files.end());
  return files;
}

std::string TStoreDataClass::HourFileOfMinuteFile(const std::string& file) const {
  const std::string_view stem =
      std::string_view(file).substr(FCurrentPath.size(), file.size() - FCurrentPath.size() - 4);
  return GetArchiveFilename(ArchiveTimeFromText(stem));
}

void TStoreDataClass::AdoptUnlistedHours(const std::vector<std::string>& files, TDateTime now) {
  const std::string hourNow = GetArchiveFilename(now);
  for (size_t first = 0; first < files.size();) {
    const std::string hour = HourFileOfMinuteFile(files[first]);
    size_t end = first;
    while (end < files.size() && HourFileOfMinuteFile(files[end]) == hour) ++end;
    std::vector<std::string> parts(files.begin() + static_cast<ptrdiff_t>(first),
                                   files.begin() + static_cast<ptrdiff_t>(end));
    first = end;
    LogDebug(FLogId, "### Store.Restart " + IntToText(static_cast<int64_t>(parts.size())) +
                         " unlisted minute files of " + hour);
    if (hour == hourNow && FArchiveFilename.empty()) {
      // The running hour goes on with them.
      FArchiveFilename = hour;
      FArchiveList = std::move(parts);
    } else if (hour < hourNow && !fs::exists(hour)) {
      TArchiveJob job;
      job.Kind = TArchiveJob::TKind::Hour;
      job.Target = hour;
      job.Parts = std::move(parts);
      job.RemoveParts = true;
      FWriter.Run(job);
    } else {
      // An hourly file of that hour exists already (or the hour lies ahead
      // of the clock): the files are kept rather than guessed about.
      LogWarning(FLogId, "### Store.Restart kept unlisted minute files of " + hour);
    }
  }
}

}  // namespace orb
