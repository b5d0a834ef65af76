#pragma once
// The archive of a data server: the items of the current minute are kept in
// memory and written as one record into a minute file; when an hour is over
// its minute files are packed into one hourly file. Times are UTC, taken
// from the injected clock to the whole second.
//
//   root/MeasuringData_Current/YYYYMMDD_HHmm00.dat   minute files, StoreData.ini
//   root/MeasuringData_Archive/YYYYMMDD_HH0000.dat   hourly files
//   root/Measuring Data Write Access is exclusive     lock file
//
// The lock file names the owning program and its process id and is held
// with an advisory lock while the store lives, so a second running program
// is refused and a file left by a crash is taken over. Files are written
// under a temporary name and renamed, so a reader never sees half a file.
// One lock guards the lists: the report thread archives while the data
// server's connection threads look up hourly files. The files themselves
// are written by the store's archive writer thread, so the report thread
// never waits for a disk at a minute's or an hour's end.

#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "logging/ArchiveWriter.h"
#include "logging/StoreDataLoader.h"
#include "platform/Clock.h"
#include "platform/Files.h"

namespace orb {

// The root folder is in use by another running program.
class EStoreRootInUse : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TStoreDataClass {
 public:
  static constexpr std::string_view kLockFileName = "Measuring Data Write Access is exclusive";
  static constexpr std::string_view kStateFileName = "StoreData.ini";

  // Throws EStoreRootInUse when another running program owns `root`.
  TStoreDataClass(int aLogId, std::string root, const IClock& clock);
  // Saves the pending minute and the state file (unless Close did), then
  // gives up the root.
  ~TStoreDataClass();
  TStoreDataClass(const TStoreDataClass&) = delete;
  TStoreDataClass& operator=(const TStoreDataClass&) = delete;

  // Saves the pending minute, the hour so far and the state file; false
  // when any of the data taken could not be written (the errors went to the
  // error event). Nothing is archived after it.
  bool Close();
  void SetOnError(TNotifyError handler);
  void SetStorageEnabled(bool Value);
  bool StorageEnabled() const;
  // One item, beginning with its own length byte. Ignored while storage is
  // off and when empty.
  void TakeData(std::string_view Data);

  std::string GetArchiveFilename(TDateTime aStamp) const;
  // Waits for the hour's file when it is being packed.
  bool IsArchiveData(TDateTime aStamp);
  const std::string& RootPath() const { return FRootPath; }
  // Returns once the files of every minute and hour closed so far are
  // written (or failed and wait for another try).
  void Flush() { FWriter.Drain(); }
  TStoreDataLoader& Loader() { return FLoader; }

 private:
  void CheckExclusive();
  void LockExclusive();
  void CreateFolders();
  void Error(const std::string& text) const;
  TDateTime Now() const;
  void BeginMinute(TDateTime now);
  // The minute's items (taken out of the list) as one record up to `now`.
  TArchiveJob MinuteJob(TDateTime now);
  // The hour's minute files into its hourly file.
  TArchiveJob HourJob(bool removeParts);
  bool ForceSaveData();
  void Restart();
  // Minute files of the current folder that the state file does not list,
  // in time order: what a run that did not end cleanly left behind.
  std::vector<std::string> UnlistedMinuteFiles() const;
  std::string HourFileOfMinuteFile(const std::string& file) const;
  // Packs the unlisted files of hours that are over; those of the running
  // hour continue it.
  void AdoptUnlistedHours(const std::vector<std::string>& files, TDateTime now);
  std::string MinuteFileName(TDateTime minute) const;

  const int FLogId;
  const IClock& FClock;
  std::string FRootPath;
  std::string FArchivePath;
  std::string FCurrentPath;
  TStoreDataLoader FLoader;
  TArchiveWriter FWriter;
  TNotifyError FOnError;
  TExclusiveFile FLockFile;

  mutable std::mutex FLock;  // lock rank 8, everything below
  std::vector<std::string> FArchiveList;
  std::vector<std::string> FDataList;
  std::string FArchiveFilename;
  std::string FCurrentFilename;
  TDateTime FCurrentStartTime{};
  TDateTime FIniStartTime{};
  TDateTime FStartArchiveTime{};
  TDateTime FStartCurrentTime{};
  bool FCheckDirectories = true;
  bool FStorageEnabled = false;
  bool FExclusiveLocked = false;
  bool FClosed = false;
};

}  // namespace orb
