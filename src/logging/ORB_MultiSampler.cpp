/*
 * Turns the report strings of sampler sessions into lines of log files, with one TDefinition per
 * log definition and one TSession per sampler session holding a circular buffer per string class.
 * AddReport stores strings, and CheckLogging asks LineReady whether every source of a definition
 * has enough of them (and, under time synchronisation, matching time stamps). GenerateLogStrings
 * then opens or rotates the file and GetSampleData takes one report per source. A
 * TMultiProtocolItem per session, definition and class keeps the read position; SetLogDone frees
 * what all items have passed and shifts every position.
 */
#include "logging/ORB_MultiSampler.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "debuglog/LogUnit.h"
#include "platform/DateTime.h"
#include "platform/DateTimeFormat.h"
#include "platform/NumberFormat.h"
#include "settings/App_Settings.h"

namespace orb {
namespace {

namespace fs = std::filesystem;

// The header message of a definition's first file, used again after the definition is enabled or
// renamed.
constexpr std::string_view kFirstCreate = "First create";
// A source with any of these types counts as a counter for time synchronisation.
constexpr uint32_t kCounterTypes = kLogTypesCounter | kLogTypesVirtual;
// The strings of one report: buffer counts and positions are in strings, so each report moves a
// position by kSlots.
constexpr int kSlots = kReportStringSlots;

bool Synchronisable(TSamplerStringClass aClass) {
  // Only these classes take part in time synchronisation; averaging and special strings are never
  // waited for.
  return aClass == sscStandard || aClass == sscVirtual;
}

// The day of a date-time taken to the millisecond, as its texts show it: a
// device time of midnight may lie a rounding error before it.
int64_t DayOf(TDateTime value) {
  constexpr int64_t kMsPerDay = 86'400'000;
  const int64_t ms = DateTimeToUnixMs(value);
  // Floor division, so an instant before the epoch falls on the previous day: -1 ms gives day -1,
  // not 0.
  return ms / kMsPerDay - (ms % kMsPerDay < 0 ? 1 : 0);
}

// What a line waits for: a source, what it lacks and, for a comparison of
// time stamps, the source it is compared with. Kept as numbers, so that
// the report thread's checks build no text; the text is made when it is
// shown.
enum class TWaitKind {
  None,
  NoReport,
  NoSerialNumber,  // cannot be synchronised
  NoTimeStamps,    // cannot be synchronised
  TimeStamp,
  ReportAfterTimeStamp,
  TimeStampOf,
  AsManyTimeStampsAs,
};

struct TWaitReason {
  TWaitKind Kind = TWaitKind::None;
  // Session indexes, -1 while unset.
  int Source = -1;
  int Other = -1;
};

std::string SourceName(int sIndex) {
  // Index 0 gives "source A", 1 gives "source B", and so on.
  return "source " + std::string(1, static_cast<char>('A' + sIndex));
}

std::string WaitText(const TWaitReason& reason) {
  const std::string source = SourceName(reason.Source) + ": ";
  switch (reason.Kind) {
    case TWaitKind::None: return std::string();
    case TWaitKind::NoReport: return source + "no report";
    case TWaitKind::NoSerialNumber: return source + "no serial number";
    case TWaitKind::NoTimeStamps: return source + "no time stamps";
    case TWaitKind::TimeStamp: return source + "a time stamp";
    case TWaitKind::ReportAfterTimeStamp: return source + "a report after its time stamp";
    case TWaitKind::TimeStampOf: return source + "the time stamp of " + SourceName(reason.Other);
    case TWaitKind::AsManyTimeStampsAs:
      return source + "as many time stamps as " + SourceName(reason.Other);
  }
  return std::string();
}

// The decimal separator the numbers of a line use; 0 when it has none.
char LineSeparator(std::string_view data) {
  // The comma is tested first, so a line holding both counts as ','.
  if (data.find(',') != std::string_view::npos) return ',';
  if (data.find('.') != std::string_view::npos) return '.';
  return 0;
}

}  // namespace

// Lives in FDefinitionList at position DefIndex, and items refer to it by that index, so a slot is
// emptied but never moved.
struct TORB_MultiSampler::TDefinition {
  int DefIndex = -1;
  std::unique_ptr<TLogDefinition> LogDef;
  TExclusiveFile File;
  fs::path FileName;
  // The bytes held and written for the current file, header included; compared with FileSize() to
  // start the next file, and when it is 0 at close, CloseFile deletes the file.
  int64_t FileBytes = 0;
  // The file time when the file opened; a line whose file time falls on another day starts a new
  // file.
  TDateTime FileDate{};
  int FileNumber = 1;  // where the search for a free name begins
  bool HeaderNeeded = true;
  std::string ResetText{kFirstCreate};
  // The separator of the file's lines; a line that uses another one starts a new file.
  char DecimalSeparator = '.';
  // Set by UpdateTimeSynchro when two or more counter sources share the definition.
  bool TimeSynchroNeeded = false;
  // The time text of the first source's report that has one (report string 9), used when the
  // device time fills the time column.
  std::string TimeString;
  std::string Line;  // reused for every line
  // What is held for the next write (whole lines, the memory reused), where
  // each piece of it ends and whether it is a data line, and when the
  // oldest was held (monotonic clock).
  struct THeldPiece {
    size_t End;
    bool DataLine;
  };
  std::string Held;
  std::vector<THeldPiece> HeldPieces;
  int64_t HeldSinceMs = 0;
  // The file could not be created or written: reported once, tried again
  // after a pause, the lost lines marked when writing resumes.
  TWriteFailures Failures;
  // Lines wait while the main source has a report but another source lacks
  // what the line needs (WaitingFor: the latest reason; CannotSynchronise: a
  // reason seen during this wait that time synchronisation can never
  // overcome). Since when (monotonic clock, -1 while lines flow); whether
  // the wait passed the limit this time and ever.
  TWaitReason WaitingFor;
  TWaitReason CannotSynchronise;
  int64_t WaitingSinceMs = -1;
  bool WaitReported = false;
  bool Waited = false;
  bool SyncGivenUp = false;  // written unsynchronised until the definition changes
  // Written ahead of the next line once a file is open, and kept while WriteComment fails.
  std::string PendingComment;  // for the next file opened (files without header)
  // Data lines that reached the file; header and comment lines are not counted.
  uint64_t LinesWritten = 0;
};

// One per sampler session, told apart by Index and Copy; Buffers holds one circular buffer per
// string class, indexed by the class value.
struct TORB_MultiSampler::TSession {
  explicit TSession(ISamplerSession* session, size_t bufferSize)
      : Session(session),
        Index(session->Index()),
        Copy(session->IsCopy()),
        Buffers{TCircularStringBuffer(bufferSize), TCircularStringBuffer(bufferSize),
                TCircularStringBuffer(bufferSize), TCircularStringBuffer(bufferSize),
                TCircularStringBuffer(bufferSize)} {}

  TCircularStringBuffer& Buffer(TSamplerStringClass aClass) {
    return Buffers[static_cast<size_t>(aClass)];
  }

  ISamplerSession* Session;
  int Index;
  bool Copy;
  std::array<TCircularStringBuffer, kSourceCount> Buffers;
  // One item for each definition and string class that reads this session; rebuilt by
  // LogDefinitionsChanged.
  std::vector<TMultiProtocolItem> Items;
  // All log types its items need, handed to the session so that it delivers only those.
  uint32_t HasLog = 0;
  // The latest time stamp, in tenths of a second; -1 before the first.
  int64_t TimeStamp = -1;
  // Tenths between the counter's time stamps: 1 (0x7016) or 10 (0x7015).
  int64_t StampStep = 1;
  // The text set by SetSessionSyncTime, shown in the sync time column of a definition with
  // Option().
  std::string SyncTime;
  TLogSourceInfo Info;  // taken when definitions change or a file opens
};

TORB_MultiSampler::TORB_MultiSampler(int aLogId, const IClock& clock,
                                     const TLogOptionsSnapshot& options, fs::path programFolder,
                                     size_t bufferSize)
    : FLogId(aLogId),
      FClock(clock),
      FOptions(options),
      FProgramFolder(std::move(programFolder)),
      FBufferSize(bufferSize) {}

// Each file closes without a reason after its held lines are written; an empty file is deleted.
TORB_MultiSampler::~TORB_MultiSampler() {
  std::lock_guard lock(FLockObj);
  for (const auto& definition : FDefinitionList) {
    if (definition) CloseFile(*definition, "", false);
  }
}

void TORB_MultiSampler::SetOnMsg(TOnSamplerMsg handler) {
  std::lock_guard lock(FLockObj);
  FOnMsg = std::move(handler);
}

void TORB_MultiSampler::Log(std::string_view text) const {
  // The text is built only when debug logging is on for FLogId.
  if (LogActive(FLogId)) LogDebug(FLogId, "TORB_MultiSampler" + std::string(text));
}

void TORB_MultiSampler::Message(int code, const std::string& text, int type) const {
  // Its callers hold FLockObj, so the handler runs while the sampler is locked.
  if (FOnMsg) FOnMsg(code, text, type);
}

// ---- Configuration --------------------------------------------------------------------------

int TORB_MultiSampler::AddDefinition(std::unique_ptr<TLogDefinition> logDef) {
  std::lock_guard lock(FLockObj);
  // The folder is created first; a failure is ignored here and shows later, when OpenFile cannot
  // create the file.
  const fs::path folder = fs::path(logDef->FileName()).parent_path();
  if (!folder.empty()) {
    std::error_code code;
    fs::create_directories(folder, code);
  }
  // The first empty slot is reused, otherwise one is added at the end, so existing indexes never
  // change.
  auto slot = std::find(FDefinitionList.begin(), FDefinitionList.end(), nullptr);
  if (slot == FDefinitionList.end()) slot = FDefinitionList.insert(slot, nullptr);
  *slot = std::make_unique<TDefinition>();
  TDefinition& definition = **slot;
  definition.DefIndex = static_cast<int>(slot - FDefinitionList.begin());
  definition.LogDef = std::move(logDef);
  // A new definition writes a header into its first file only when AddHeader is set.
  definition.HeaderNeeded = definition.LogDef->AddHeader();
  // Rebuilds every item, so the new definition is read from its sources starting with the next
  // report.
  LogDefinitionsChanged(-1, false);
  return definition.DefIndex;
}

void TORB_MultiSampler::ChangeDefinition(int dIndex, std::unique_ptr<TLogDefinition> logDef) {
  std::lock_guard lock(FLockObj);
  if (dIndex < 0 || dIndex >= static_cast<int>(FDefinitionList.size()) ||
      !FDefinitionList[static_cast<size_t>(dIndex)]) {
    return;
  }
  TDefinition& definition = *FDefinitionList[static_cast<size_t>(dIndex)];
  // The old file closes under the old definition and takes its held lines with it.
  CloseFile(definition, "Definition changed", false);
  const bool renamed = logDef->FileName() != definition.LogDef->FileName();
  definition.LogDef = std::move(logDef);
  // With the same file name, numbering goes on and the next header says "Definition changed"; a
  // new name starts again at number 1 with "First create".
  definition.ResetText = renamed ? std::string(kFirstCreate) : "Definition changed";
  if (renamed) definition.FileNumber = 1;
  definition.HeaderNeeded = definition.LogDef->AddHeader();
  definition.TimeSynchroNeeded = false;
  // Time synchronisation is weighed again, even when it was given up.
  definition.SyncGivenUp = false;
  LogDefinitionsChanged(-1, false);
}

void TORB_MultiSampler::RemoveDefinition(int dIndex) {
  std::lock_guard lock(FLockObj);
  if (dIndex < 0 || dIndex >= static_cast<int>(FDefinitionList.size())) return;
  auto& slot = FDefinitionList[static_cast<size_t>(dIndex)];
  if (!slot) return;
  CloseFile(*slot, "", false);
  slot.reset();
  LogDefinitionsChanged(-1, false);
}

void TORB_MultiSampler::SetEnabled(int dIndex, bool Value, const std::string& reason) {
  std::lock_guard lock(FLockObj);
  if (dIndex < 0 || dIndex >= static_cast<int>(FDefinitionList.size()) ||
      !FDefinitionList[static_cast<size_t>(dIndex)]) {
    return;
  }
  TDefinition& definition = *FDefinitionList[static_cast<size_t>(dIndex)];
  // A non-empty reason closes the file with an error message (type 0); an empty one gives a plain
  // closing note.
  CloseFile(definition, reason, !reason.empty());
  definition.LogDef->SetEnabled(Value);
  definition.ResetText = kFirstCreate;
  definition.HeaderNeeded = definition.LogDef->AddHeader();
  LogDefinitionsChanged(-1, false);
}

void TORB_MultiSampler::SetAddHeader(int dIndex, bool Value) {
  std::lock_guard lock(FLockObj);
  if (dIndex < 0 || dIndex >= static_cast<int>(FDefinitionList.size()) ||
      !FDefinitionList[static_cast<size_t>(dIndex)]) {
    return;
  }
  TDefinition& definition = *FDefinitionList[static_cast<size_t>(dIndex)];
  // When the value is unchanged, the open file goes on.
  if (definition.LogDef->AddHeader() == Value) return;
  CloseFile(definition, "Header changed", false);
  definition.ResetText = "Header changed";
  definition.LogDef->SetAddHeader(Value);
  definition.HeaderNeeded = Value;
  LogDefinitionsChanged(-1, false);
}

int TORB_MultiSampler::FindDefinition(const std::string& fileName) const {
  std::lock_guard lock(FLockObj);
  for (const auto& definition : FDefinitionList) {
    // An exact text comparison of the configured name; the first match wins, and -1 means none.
    if (definition && definition->LogDef->FileName() == fileName) return definition->DefIndex;
  }
  return -1;
}

int TORB_MultiSampler::DefinitionCount() const {
  std::lock_guard lock(FLockObj);
  return static_cast<int>(std::count_if(FDefinitionList.begin(), FDefinitionList.end(),
                                        [](const auto& d) { return d != nullptr; }));
}

int TORB_MultiSampler::SlotCount() const {
  std::lock_guard lock(FLockObj);
  return static_cast<int>(FDefinitionList.size());
}

std::unique_ptr<TLogDefinition> TORB_MultiSampler::CopyDefinition(int dIndex) const {
  std::lock_guard lock(FLockObj);
  if (dIndex < 0 || dIndex >= static_cast<int>(FDefinitionList.size())) return nullptr;
  const auto& definition = FDefinitionList[static_cast<size_t>(dIndex)];
  // A clone, so the caller can change it without touching the live definition.
  return definition ? definition->LogDef->Clone() : nullptr;
}

bool TORB_MultiSampler::LogFileActive() const {
  std::lock_guard lock(FLockObj);
  return std::any_of(FDefinitionList.begin(), FDefinitionList.end(),
                     [](const auto& d) { return d && d->LogDef->Enabled(); });
}

void TORB_MultiSampler::ReadSettings(TAppSettings& Settings, const fs::path& logRoot) {
  // Takes no lock itself; AddDefinition locks for each definition.
  for (auto& definition : ReadLogDefinitions(Settings)) {
    const fs::path name(definition->FileName());
    std::error_code code;
    fs::create_directories(name.parent_path(), code);
    // A folder that cannot be made moves the file under logRoot with the same name; a name without
    // a folder is kept as it is.
    if (name.has_parent_path() && !fs::is_directory(name.parent_path(), code)) {
      LogErrorText(FLogId, "Invalid log file path=" + name.parent_path().string());
      definition->SetFileName((logRoot / name.filename()).string());
    }
    AddDefinition(std::move(definition));
  }
}

void TORB_MultiSampler::SaveSettings(TAppSettings& Settings) const {
  std::lock_guard lock(FLockObj);
  std::vector<const TLogDefinition*> definitions;
  for (const auto& definition : FDefinitionList) {
    // Only definitions marked Kept are saved.
    if (definition && definition->LogDef->Kept()) definitions.push_back(definition->LogDef.get());
  }
  SaveLogDefinitions(Settings, definitions);
}

void TORB_MultiSampler::SaveSettings(TAppSettings& Settings, const std::function<int(int)>& savedIndex) const {
  // The clones are taken under the lock and renumbered outside it, so savedIndex runs unlocked and
  // the live definitions keep their indexes.
  std::vector<std::unique_ptr<TLogDefinition>> copies;
  {
    std::lock_guard lock(FLockObj);
    for (const auto& definition : FDefinitionList) {
      if (definition && definition->LogDef->Kept()) copies.push_back(definition->LogDef->Clone());
    }
  }
  std::vector<const TLogDefinition*> definitions;
  for (const auto& copy : copies) {
    for (int i = 0; i < copy->GetCount(); ++i) {
      TSimpleLogDefinition& source = *copy->GetDefinition(i);
      source.UpdateSessionIndex(source.Source(), savedIndex(source.Source()));
    }
    definitions.push_back(copy.get());
  }
  SaveLogDefinitions(Settings, definitions);
}

void TORB_MultiSampler::UpdateSessionList(const std::vector<ISamplerSession*>& sessions) {
  std::lock_guard lock(FLockObj);
  bool changed = false;
  // Sessions that went: their sampler sessions, their sources, and
  // definitions left without a source.
  for (auto it = FSessionList.begin(); it != FSessionList.end();) {
    // Sessions are matched by pointer.
    const bool stays =
        std::find(sessions.begin(), sessions.end(), (*it)->Session) != sessions.end();
    if (stays) {
      ++it;
      continue;
    }
    const int sIndex = (*it)->Index;
    const bool sCopy = (*it)->Copy;
    for (auto& definition : FDefinitionList) {
      if (!definition) continue;
      TLogDefinition& logDef = *definition->LogDef;
      // Runs backwards, so removing a source keeps the indexes still to be visited.
      for (int n = logDef.GetCount() - 1; n >= 0; --n) {
        const TSimpleLogDefinition* source = logDef.GetDefinition(n);
        if (source->Source() == sIndex && source->SourceCopy() == sCopy) {
          LogLazy([&] {
            return std::string(".BaseUpdateSessionList remove simple:" + source->ToString());
          });
          logDef.RemoveDefinition(n);
        }
      }
      // A definition left without sources is closed and its slot emptied.
      if (logDef.GetCount() == 0) {
        CloseFile(*definition, "", false);
        definition.reset();
      }
    }
    it = FSessionList.erase(it);
    changed = true;
  }
  // New sessions start with empty buffers and no items until LogDefinitionsChanged below.
  for (ISamplerSession* session : sessions) {
    const bool known = std::any_of(FSessionList.begin(), FSessionList.end(),
                                   [&](const auto& s) { return s->Session == session; });
    if (known) continue;
    FSessionList.push_back(std::make_unique<TSession>(session, FBufferSize));
    changed = true;
  }
  if (changed) LogDefinitionsChanged(-1, false);
}

void TORB_MultiSampler::CloseFilesSession(int sIndex, bool sCopy) {
  std::lock_guard lock(FLockObj);
  for (const auto& definition : FDefinitionList) {
    if (!definition || !HasSource(*definition, sIndex, sCopy)) continue;
    // A Restart, not a bare close: the next line opens a new file whose header says the source
    // closed.
    Restart(*definition, "Source " + std::string(1, static_cast<char>('A' + sIndex)) + " closed");
  }
}

void TORB_MultiSampler::UpdateSessionHeader(int sIndex, bool sCopy, const std::string& text) {
  std::lock_guard lock(FLockObj);
  for (const auto& definition : FDefinitionList) {
    // Only open files with a header restart; the others go on unchanged.
    if (!definition || !definition->File.IsOpen() || !definition->LogDef->AddHeader() ||
        !HasSource(*definition, sIndex, sCopy)) {
      continue;
    }
    Restart(*definition, text);
  }
}

void TORB_MultiSampler::UpdateSessionIndex(int oldIndex, int newIndex) {
  std::lock_guard lock(FLockObj);
  for (const auto& definition : FDefinitionList) {
    if (definition) definition->LogDef->UpdateSessionIndex(oldIndex, newIndex);
  }
  for (const auto& session : FSessionList) {
    // Items keep their DefIndex, so only sources and sessions need the new index.
    if (session->Index == oldIndex) session->Index = newIndex;
  }
}

// Moves channels 1 and 2 of row 2 off the standard, non-copy sources of sIndex and onto that
// session's virtual source. There, type 11 is set and channels virtLC1 and virtLC2 are enabled in
// row 1, each only when it is above 0. A definition without such a virtual source first gets a new
// one with no types and nothing enabled.
void TORB_MultiSampler::TransformLinComb(int sIndex, int virtLC1, int virtLC2) {
  std::lock_guard lock(FLockObj);
  constexpr int kLinCombRow = 2;
  constexpr int kVirtualFrequency = 11;
  bool changed = false;
  for (const auto& definition : FDefinitionList) {
    if (!definition) continue;
    TLogDefinition& logDef = *definition->LogDef;
    bool converted = false;
    for (int n = 0; n < logDef.GetCount(); ++n) {
      TSimpleLogDefinition& source = *logDef.GetDefinition(n);
      if (source.Source() != sIndex || source.SourceCopy() || source.StringClass() != sscStandard ||
          !(source.IsEnabled(kLinCombRow, 1) || source.IsEnabled(kLinCombRow, 2))) {
        continue;
      }
      source.SetEnabled(kLinCombRow, 1, false);
      source.SetEnabled(kLinCombRow, 2, false);
      converted = true;
    }
    if (!converted) continue;
    TSimpleLogDefinition* target = nullptr;
    for (int n = 0; n < logDef.GetCount() && target == nullptr; ++n) {
      TSimpleLogDefinition* source = logDef.GetDefinition(n);
      if (source->Source() == sIndex && !source->SourceCopy() &&
          source->StringClass() == sscVirtual) {
        target = source;
      }
    }
    if (target == nullptr) {
      logDef.AddDefinition(
          std::make_unique<TSimpleLogDefinition>(sIndex, TLogEnabledArray{}, sscVirtual, false, 0));
      target = logDef.GetDefinition(logDef.GetCount() - 1);
    }
    target->SetHasLogType(kVirtualFrequency);
    for (const int channel : {virtLC1, virtLC2}) {
      if (channel > 0) target->SetEnabled(1, channel, true);
    }
    changed = true;
  }
  if (changed) LogDefinitionsChanged(-1, false);
}

void TORB_MultiSampler::UpdateOptions(int what) {
  std::lock_guard lock(FLockObj);
  // Other option changes leave the files alone.
  if ((what & (ocLogTimeFormat | ocLogTimeSource | ocLogTimeZone)) == 0) return;
  for (const auto& definition : FDefinitionList) {
    // Applies to every definition, enabled or not: for a closed file it only sets the reset text
    // for its next header.
    if (definition) Restart(*definition, "Time settings changed");
  }
}

TLogDefinitionState TORB_MultiSampler::DefinitionState(int dIndex) const {
  std::lock_guard lock(FLockObj);
  TLogDefinitionState state;
  if (dIndex < 0 || dIndex >= static_cast<int>(FDefinitionList.size())) return state;
  const auto& definition = FDefinitionList[static_cast<size_t>(dIndex)];
  if (!definition) return state;
  // Waiting is reported only after kWaitLimitMs without a line; a reason that synchronisation can
  // never overcome is shown in place of the latest one.
  state.Waiting = definition->WaitingSinceMs >= 0 &&
                  FClock.MonotonicMs() - definition->WaitingSinceMs >= kWaitLimitMs;
  if (state.Waiting) {
    state.WaitingFor = WaitText(definition->CannotSynchronise.Kind == TWaitKind::None
                                    ? definition->WaitingFor
                                    : definition->CannotSynchronise);
  }
  state.LinesWritten = definition->LinesWritten;
  return state;
}

int TORB_MultiSampler::DefinitionsWaited() const {
  std::lock_guard lock(FLockObj);
  return static_cast<int>(std::count_if(FDefinitionList.begin(), FDefinitionList.end(),
                                        [](const auto& d) { return d && d->Waited; }));
}

int TORB_MultiSampler::DefinitionsWaitedAndNeverWrote() const {
  std::lock_guard lock(FLockObj);
  return static_cast<int>(
      std::count_if(FDefinitionList.begin(), FDefinitionList.end(),
                    [](const auto& d) { return d && d->Waited && d->LinesWritten == 0; }));
}

fs::path TORB_MultiSampler::ActualFileName(int dIndex) const {
  std::lock_guard lock(FLockObj);
  if (dIndex < 0 || dIndex >= static_cast<int>(FDefinitionList.size())) return {};
  const auto& definition = FDefinitionList[static_cast<size_t>(dIndex)];
  // Empty while no file is open, even when a name was used before.
  return definition && definition->File.IsOpen() ? definition->FileName : fs::path();
}

// ---- Sessions and protocol items ------------------------------------------------------------

TORB_MultiSampler::TSession* TORB_MultiSampler::FindSession(int sIndex, bool sCopy) const {
  for (const auto& session : FSessionList) {
    if (session->Index == sIndex && session->Copy == sCopy) return session.get();
  }
  return nullptr;
}

TMultiProtocolItem* TORB_MultiSampler::FindItem(TSession& session, int dIndex,
                                                TSamplerStringClass aClass) const {
  for (TMultiProtocolItem& item : session.Items) {
    if (item.DefIndex == dIndex && item.StringClass == aClass) return &item;
  }
  return nullptr;
}

bool TORB_MultiSampler::HasSource(const TDefinition& definition, int sIndex, bool sCopy) const {
  const TLogDefinition& logDef = *definition.LogDef;
  for (int n = 0; n < logDef.GetCount(); ++n) {
    const TSimpleLogDefinition* source = logDef.GetDefinition(n);
    if (source->Source() == sIndex && source->SourceCopy() == sCopy) return true;
  }
  return false;
}

void TORB_MultiSampler::LogDefinitionsChanged(int sIndex, bool sCopy) {
  // sIndex -1 stands for every session.
  const auto concerned = [&](const TSession& session) {
    return sIndex == -1 || (session.Index == sIndex && session.Copy == sCopy);
  };
  for (const auto& session : FSessionList) {
    if (!concerned(*session)) continue;
    // Items of the concerned sessions that are not rebuilt below stay invalid and are erased at
    // the end, which drops the items of removed or disabled definitions.
    for (TMultiProtocolItem& item : session->Items) item.Valid = false;
    session->Info = session->Session->LogSourceInfo();
  }
  for (const auto& definition : FDefinitionList) {
    if (!definition) continue;
    const TLogDefinition& logDef = *definition->LogDef;
    if (!logDef.Enabled()) continue;
    if (sIndex != -1 && !HasSource(*definition, sIndex, sCopy)) continue;
    const TSimpleLogDefinition* main = logDef.GetDefinition(0);
    const TSession* mainSession =
        main != nullptr ? FindSession(main->Source(), main->SourceCopy()) : nullptr;
    // Report factor = main interval / source interval: with a main interval of 1000 ms, a source
    // at 100 ms gives 10 reports per line and one at 2000 ms gives 0.5. Without a main session the
    // main interval counts as 1000 ms, and a source interval below 1 ms counts as 1.
    const double a = mainSession != nullptr ? mainSession->Session->IntervalMs() : 1000;
    for (int n = 0; n < logDef.GetCount(); ++n) {
      TSimpleLogDefinition& source = *logDef.GetDefinition(n);
      // Every source of the definition: a new interval of the main source
      // changes the factors of the others too.
      TSession* session = FindSession(source.Source(), source.SourceCopy());
      if (session == nullptr) continue;
      const double b = std::max(1, session->Session->IntervalMs());
      source.SetReportFactor(a / b);
      LogLazy([&] {
        return std::string(".BaseLogDefinitionsChanged dIndex=" + IntToText(definition->DefIndex) +
                           ", simple=" + IntToText(n) + ": " + source.ToString() +
                           " (mainInterval=" + FloatToShortestText(a) +
                           ", simpleInterval=" + FloatToShortestText(b) + ")");
      });
      // Keyed by definition and string class, so two sources of one definition in the same session
      // and class share one item.
      TMultiProtocolItem* item = FindItem(*session, definition->DefIndex, source.StringClass());
      if (item == nullptr) {
        session->Items.emplace_back();
        item = &session->Items.back();
      }
      *item = TMultiProtocolItem{};
      item->DefIndex = definition->DefIndex;
      item->StringClass = source.StringClass();
      item->LogTypes = source.LogTypes();
      item->Needed = source.ReportFactor();
      item->SerialNumber = session->Session->SerialNumber();
      // For a source slower than the main one (factor below 1) or a sensor, GetCountProtocolReady
      // keeps the last report from being cleared.
      item->KeepLastReport = source.ReportFactor() < 1 || session->Session->IsSensor();
    }
  }
  for (const auto& session : FSessionList) {
    if (!concerned(*session)) continue;
    std::erase_if(session->Items, [](const TMultiProtocolItem& item) { return !item.Valid; });
    session->HasLog = 0;
    for (const TMultiProtocolItem& item : session->Items) session->HasLog |= item.LogTypes;
    // The session is told the union of the types its items need.
    session->Session->SetSamplerLogTypes(session->HasLog);
  }
  // Synchronisation needs the items just rebuilt, so it comes last.
  UpdateTimeSynchro();
}

void TORB_MultiSampler::UpdateTimeSynchro() {
  for (const auto& definition : FDefinitionList) {
    // This only ever sets TimeSynchroNeeded; SyncGivenUp keeps a given-up definition out until
    // ChangeDefinition clears it.
    if (!definition || !definition->LogDef->Enabled() || definition->SyncGivenUp) continue;
    const TLogDefinition& logDef = *definition->LogDef;
    int counterSources = 0;
    for (int n = 0; n < logDef.GetCount(); ++n) {
      const TSimpleLogDefinition& source = *logDef.GetDefinition(n);
      const TSession* session = FindSession(source.Source(), source.SourceCopy());
      if (session != nullptr && !session->Session->IsSensor() && !session->Copy &&
          Synchronisable(source.StringClass()) && (source.LogTypes() & kCounterTypes) != 0) {
        ++counterSources;
      }
    }
    // Fewer than two counters need no common time.
    if (counterSources < 2) continue;
    LogLazy([&] {
      return std::string(".UpdateTimeSynchro dIndex=" + IntToText(definition->DefIndex) +
                         ", orcCount=" + IntToText(counterSources) + " -> TimeSynchroNeeded");
    });
    definition->TimeSynchroNeeded = true;
    for (const auto& session : FSessionList) {
      if (session->Session->IsSensor() || session->Copy) continue;
      for (TMultiProtocolItem& item : session->Items) {
        if (item.DefIndex != definition->DefIndex || !Synchronisable(item.StringClass)) continue;
        item.TimeSynchroNeeded = true;
        if (item.SerialNumber < 0) item.SerialNumber = session->Session->SerialNumber();
        // Positions and counts start over, so reading waits for the next time stamp.
        item.TimeIndex = -1;
        item.TimeStampCount = 0;
        item.TimeStampStartValue = -1;
        item.FirstLineDone = false;
        item.NextDataIndex = -1;
        item.Done = 0;
      }
    }
  }
}

// ---- Data -----------------------------------------------------------------------------------

void TORB_MultiSampler::AddStrings(int SessId, bool SessIsCopy, const TReportStrings& Strings) {
  // The three entry points differ only in the buffer the strings go to.
  AddReport(SessId, SessIsCopy, sscStandard, Strings);
}

void TORB_MultiSampler::AddStringsVirtual(int SessId, bool SessIsCopy,
                                          const TReportStrings& Strings) {
  AddReport(SessId, SessIsCopy, sscVirtual, Strings);
}

void TORB_MultiSampler::AddStringsSpecial(int SessId, bool SessIsCopy,
                                          const TReportStrings& Strings) {
  AddReport(SessId, SessIsCopy, sscSpecial, Strings);
}

void TORB_MultiSampler::SetSessionSyncTime(int SessId, bool SessIsCopy, std::string_view SyncTime) {
  std::lock_guard lock(FLockObj);
  TSession* session = FindSession(SessId, SessIsCopy);
  // Unknown sessions are ignored.
  if (session != nullptr) session->SyncTime = SyncTime;
}

void TORB_MultiSampler::AddReport(int sIndex, bool sCopy, TSamplerStringClass aClass,
                                  const TReportStrings& strings) {
  std::lock_guard lock(FLockObj);
  // Without any definition nothing is stored.
  if (FDefinitionList.empty()) return;
  TSession* session = FindSession(sIndex, sCopy);
  if (session == nullptr) return;
  const bool read = std::any_of(session->Items.begin(), session->Items.end(),
                                [&](const auto& item) { return item.StringClass == aClass; });
  // Strings that no item reads are not kept.
  if (!read) return;
  // The buffer returns how many of its oldest strings it overwrote to make room.
  const auto dropped = static_cast<int64_t>(session->Buffer(aClass).AddReport(strings));
  if (dropped > 0) {
    // The positions follow the strings that went; the files say so.
    std::vector<int> lost;
    for (TMultiProtocolItem& item : session->Items) {
      if (item.StringClass != aClass) continue;
      // Dropping 2 * kSlots strings moves a position of 3 * kSlots to kSlots. A position inside
      // the dropped part falls to 0, a time index inside it falls to -1, and Done loses the whole
      // reports that were dropped.
      item.NextDataIndex =
          item.NextDataIndex < 0 ? -1 : std::max(0.0, item.NextDataIndex - dropped);
      item.TimeIndex = item.TimeIndex < dropped ? -1 : item.TimeIndex - dropped;
      item.Done = std::max(0.0, item.Done - static_cast<double>(dropped / kSlots));
      lost.push_back(item.DefIndex);
    }
    for (const int dIndex : lost) {
      // A definition listed twice is closed only once: the second Restart finds the file closed
      // and only sets the text again.
      if (FDefinitionList[static_cast<size_t>(dIndex)]) {
        Restart(*FDefinitionList[static_cast<size_t>(dIndex)], "Loss of data");
      }
    }
  }
  CheckLogging(*session, aClass);
}

void TORB_MultiSampler::CheckLogging(TSession& session, TSamplerStringClass aClass) {
  // Writing lines changes positions, never the list of items.
  for (size_t i = 0; i < session.Items.size(); ++i) {
    if (session.Items[i].StringClass != aClass) continue;
    const int dIndex = session.Items[i].DefIndex;
    // Items of emptied slots are skipped.
    TDefinition* definition = FDefinitionList[static_cast<size_t>(dIndex)].get();
    if (definition == nullptr || !definition->LogDef->Enabled()) continue;
    if (!LineReady(*definition, aClass)) continue;
    // Lines held back while a counter was behind follow at once, so the file
    // keeps up with its main source. Every line uses up a report of the main
    // source, so only its buffer bounds the loop.
    const TSimpleLogDefinition& main = *definition->LogDef->GetDefinition(0);
    const TSession* mainSession = FindSession(main.Source(), main.SourceCopy());
    int64_t more = main.StringClass() == aClass && mainSession != nullptr
                       ? mainSession->Buffers[static_cast<size_t>(aClass)].Count() / kSlots
                       : 0;
    // GenerateLogStrings always returns true. With 3 main reports counted before the first line,
    // at most 4 lines follow, and exactly one when the main source reads another class.
    while (GenerateLogStrings(*definition) && more-- > 0 && LineReady(*definition, aClass)) {
    }
  }
}

bool TORB_MultiSampler::LineReady(TDefinition& definition, TSamplerStringClass aClass) {
  const TLogDefinition& logDef = *definition.LogDef;
  if (logDef.GetCount() == 0) return false;
  for (int n = 0; n < logDef.GetCount(); ++n) {
    const TSimpleLogDefinition& source = *logDef.GetDefinition(n);
    // Only sources of the class that just grew are checked here.
    if (source.StringClass() != aClass) continue;
    TSession* sourceSession = FindSession(source.Source(), source.SourceCopy());
    if (sourceSession != nullptr &&
        CheckLogStrings(*sourceSession, n == 0, definition.DefIndex, aClass)) {
      continue;
    }
    // The main source sets the pace: without its next report nothing waits.
    if (n > 0) {
      definition.WaitingFor = {TWaitKind::NoReport, source.Source()};
      NoteWaiting(definition);
    }
    return false;
  }
  // Without synchronisation the counts are enough; with it, the time stamps must match too.
  if (definition.TimeSynchroNeeded && !CheckTimeSynchro(definition)) {
    Log(" CheckTimeSynchro missing strings");
    NoteWaiting(definition);
    return false;
  }
  return true;
}

void TORB_MultiSampler::NoteWaiting(TDefinition& definition) {
  const int64_t now = FClock.MonotonicMs();
  // The wait is timed from its first note since the last line, as GenerateLogStrings resets the
  // start.
  if (definition.WaitingSinceMs < 0) definition.WaitingSinceMs = now;
  if (now - definition.WaitingSinceMs < kWaitLimitMs) return;
  const bool giveUp =
      definition.CannotSynchronise.Kind != TWaitKind::None && definition.TimeSynchroNeeded;
  // A wait is reported once; only a reason that synchronisation cannot overcome goes past that, to
  // give synchronisation up.
  if (definition.WaitReported && !giveUp) return;
  definition.WaitReported = true;
  definition.Waited = true;
  const std::string log = "Log " + IntToText(definition.DefIndex + 1) + " waits for ";
  const std::string file = " (" + definition.LogDef->FileName() + ")";
  if (!giveUp) {
    Message(kWaitingCode, log + WaitText(definition.WaitingFor) + "; nothing written" + file, 1);
    return;
  }
  const std::string why = WaitText(definition.CannotSynchronise);
  Message(kWaitingCode,
          log + why + "; its lines are written without time synchronisation" + file, 1);
  GiveUpTimeSynchro(definition, why);
}

void TORB_MultiSampler::GiveUpTimeSynchro(TDefinition& definition, const std::string& why) {
  // From here on the definition writes unsynchronised lines until ChangeDefinition clears
  // SyncGivenUp.
  definition.TimeSynchroNeeded = false;
  definition.SyncGivenUp = true;
  definition.CannotSynchronise = {};
  for (const auto& session : FSessionList) {
    for (TMultiProtocolItem& item : session->Items) {
      if (item.DefIndex != definition.DefIndex) continue;
      item.TimeSynchroNeeded = false;
      item.SynchroWait = false;
      // Its items start over like new ones, so the first unsynchronised line begins with the
      // newest report.
      item.FirstLineDone = false;
      item.NextDataIndex = -1;
      item.Done = 0;
      item.TimeIndex = -1;
    }
  }
  const std::string text = "Lines not time-synchronised, " + why;
  Restart(definition, text);
  // Restart has just closed the file, so a file without a header gets the text as its first
  // comment.
  if (!definition.LogDef->AddHeader()) definition.PendingComment = text;
}

bool TORB_MultiSampler::CheckLogStrings(TSession& session, bool isMain, int dIndex,
                                        TSamplerStringClass aClass) {
  const TMultiProtocolItem* item = FindItem(session, dIndex, aClass);
  if (item == nullptr) return false;
  double factor = item->Needed;
  // A non-main source needs one report if it is a sensor, none if it is slower than the main
  // source (factor below 1), and its factor otherwise.
  if (!isMain) factor = session.Session->IsSensor() ? 1 : (item->Needed < 1 ? 0 : item->Needed);
  // Required and available are counted in strings, so factor 2.5 asks for 2.5 * kSlots. The main
  // source counts only what lies beyond its position; any other source counts its whole buffer.
  const double required = kSlots * factor;
  const int64_t count = session.Buffer(aClass).Count();
  const double available =
      static_cast<double>(count) - (isMain && item->NextDataIndex >= 0 ? item->NextDataIndex : 0);
  if (required <= available) return true;
  LogDebugLazy(FLogId, [&] {
    return "TORB_MultiSampler.BaseCheckLogStrings: Count=" + IntToText(count) +
           ", next=" + FloatToShortestText(item->NextDataIndex) +
           ", soll=" + FloatToShortestText(required) + " missing strings";
  });
  return false;
}

bool TORB_MultiSampler::CheckTimeSynchro(TDefinition& definition) {
  const TLogDefinition& logDef = *definition.LogDef;
  // A member vector, reused so that the checks allocate nothing per call.
  std::vector<TSyncEntry>& entries = FSyncEntries;
  entries.clear();
  for (int n = 0; n < logDef.GetCount(); ++n) {
    const TSimpleLogDefinition& source = *logDef.GetDefinition(n);
    TSession* session = FindSession(source.Source(), source.SourceCopy());
    // Sensors, copies and sources without counter types are not synchronised.
    if (session == nullptr || session->Session->IsSensor() || session->Copy ||
        (source.LogTypes() & kCounterTypes) == 0) {
      continue;
    }
    TMultiProtocolItem* item = FindItem(*session, definition.DefIndex, source.StringClass());
    if (item == nullptr || !Synchronisable(item->StringClass)) continue;
    if (item->SerialNumber < 0) item->SerialNumber = session->Session->SerialNumber();
    // Each return names what the first failing source lacks; a missing serial number and a
    // complete lack of time stamps are also kept as reasons that synchronisation cannot overcome.
    const auto waitsFor = [&](TWaitKind kind) {
      definition.WaitingFor = {kind, session->Index};
      if (kind == TWaitKind::NoSerialNumber || kind == TWaitKind::NoTimeStamps) {
        definition.CannotSynchronise = definition.WaitingFor;
      }
      return false;
    };
    if (item->SerialNumber < 0) {
      Log(".CheckTimeSynchro missing serial number");
      return waitsFor(TWaitKind::NoSerialNumber);
    }
    const int64_t count = session->Buffer(item->StringClass).Count();
    // When not synchronising, or once past the first line, only a report at the position is
    // needed.
    if (!item->TimeSynchroNeeded || item->FirstLineDone) {
      if (std::max<int64_t>(0, item->RoundedNextDataIndex()) >= count) {
        LogLazy([&] {
          return std::string(".CheckTimeSynchro missing report: count=" + IntToText(count));
        });
        return waitsFor(TWaitKind::NoReport);
      }
    } else if (item->TimeIndex < 0) {
      Log(".CheckTimeSynchro no timestamp");
      return waitsFor(session->TimeStamp < 0 ? TWaitKind::NoTimeStamps : TWaitKind::TimeStamp);
    } else if (count - item->TimeIndex < kSlots) {
      LogLazy([&] {
        return std::string(".CheckTimeSynchro missing report for timestamp: count=" +
                           IntToText(count));
      });
      return waitsFor(TWaitKind::ReportAfterTimeStamp);
    }
    entries.push_back({session, item});
  }
  for (size_t i = 0; i < entries.size(); ++i) {
    const TMultiProtocolItem& item = *entries[i].Item;
    for (size_t r = 0; r < i; ++r) {
      const TSyncEntry& reference = entries[r];
      // Two items with the same serial number read the same counter, so the earlier one's stamp
      // must lie in the later one's range, for example 100 to 104 for start 100 and count 5. Only
      // the first such earlier entry is compared.
      if (reference.Item->SerialNumber == item.SerialNumber) {
        const int64_t stamp = reference.Session->TimeStamp;
        if (stamp < item.TimeStampStartValue ||
            stamp > item.TimeStampStartValue + item.TimeStampCount - 1) {
          LogLazy([&] {
            return std::string(".CheckTimeSynchro ungleiche Zeitstempel: " + IntToText(stamp));
          });
          definition.WaitingFor = {TWaitKind::TimeStampOf, entries[i].Session->Index,
                                   reference.Session->Index};
          return false;
        }
        break;
      }
      // Different counters are compared only while a file is open and both have a time index.
      if (definition.File.IsOpen() && reference.Item->TimeIndex >= 0 && item.TimeIndex >= 0 &&
          !StampsLevel(reference, entries[i])) {
        Log(".CheckTimeSynchro ungleiche Anzahl Zeitstempel:");
        definition.WaitingFor = {TWaitKind::AsManyTimeStampsAs, entries[i].Session->Index,
                                 reference.Session->Index};
        return false;
      }
    }
  }
  Log(".CheckTimeSynchro ok");
  return true;
}

// Counters that stamp alike are level with as many time stamps since the
// file opened. One that stamps each second beside one that stamps each
// tenth: level while the device times they passed since then differ by no
// more than the longer step, as the seconds counter stamps a second's
// measurement only after it.
bool TORB_MultiSampler::StampsLevel(const TSyncEntry& a, const TSyncEntry& b) {
  // Counters with the same step need equal counts. With steps 10 and 1, both starting at 100,
  // stamps 120 and 129 have passed 20 and 29, which are 9 apart and level; 120 and 131 are 11
  // apart and not level.
  if (a.Session->StampStep == b.Session->StampStep) {
    return a.Item->TimeStampCount == b.Item->TimeStampCount;
  }
  const int64_t passedA = a.Session->TimeStamp - a.Item->TimeStampStartValue;
  const int64_t passedB = b.Session->TimeStamp - b.Item->TimeStampStartValue;
  return std::abs(passedA - passedB) <= std::max(a.Session->StampStep, b.Session->StampStep);
}

bool TORB_MultiSampler::GenerateLogStrings(TDefinition& definition) {
  const TLogDefinition& logDef = *definition.LogDef;
  // A line is made now, so the wait ends and its reasons start over.
  definition.WaitingSinceMs = -1;
  definition.WaitReported = false;
  definition.CannotSynchronise = {};
  // Before a file opens, each item's count restarts at 1 from the current stamp, so StampsLevel
  // compares only the stamps since this file opened.
  if (definition.TimeSynchroNeeded && !definition.File.IsOpen()) {
    for (int n = 0; n < logDef.GetCount(); ++n) {
      const TSimpleLogDefinition& source = *logDef.GetDefinition(n);
      TSession* session = FindSession(source.Source(), source.SourceCopy());
      if (session == nullptr) continue;
      TMultiProtocolItem* item = FindItem(*session, definition.DefIndex, source.StringClass());
      if (item == nullptr) continue;
      item->TimeStampCount = 1;
      item->TimeStampStartValue = session->TimeStamp;
    }
    Log(" reset time stamp counts");
  }
  // One reading of the clock serves the new-day check and the time column.
  const TDateTime pcNow = Now();
  if (definition.File.IsOpen()) {
    // A new day or a full file starts the next file.
    const TDateTime now = FileTime(definition, pcNow);
    if (DayOf(now) != DayOf(definition.FileDate)) {
      Restart(definition, "New Day");
    } else if (logDef.FileSize() > 0 && definition.FileBytes >= logDef.FileSize()) {
      Restart(definition, "File size reached");
    }
  }
  // During the pause after a failure the line is still taken from the buffers, so reading keeps
  // pace, and it is counted as lost.
  if (!definition.Failures.MayTry(FClock.MonotonicMs())) {
    DropLine(definition);
    return true;
  }
  // A file that will not open, or a loss that cannot be marked, drops the line the same way.
  if ((!definition.File.IsOpen() && !OpenFile(definition)) ||
      (definition.Failures.GapToMark() && !MarkLoss(definition))) {
    DropLine(definition);
    return true;
  }
  // The comment goes into the file first; it is kept when it cannot be written.
  if (!definition.PendingComment.empty() && WriteComment(definition, definition.PendingComment)) {
    definition.PendingComment.clear();
  }
  // GetSampleData fills Line and TimeString, which WriteLine then uses.
  GetSampleData(definition);
  WriteLine(definition, definition.Line, pcNow);
  return true;
}

void TORB_MultiSampler::DropLine(TDefinition& definition) {
  // Consumes the reports exactly as a written line would.
  GetSampleData(definition);
  LineLost(definition);
}

void TORB_MultiSampler::LineLost(TDefinition& definition) {
  FLinesLost.fetch_add(1, std::memory_order_relaxed);
  definition.Failures.Lost();
}

bool TORB_MultiSampler::MarkLoss(TDefinition& definition) {
  const std::string text = SessionText(-1, suLossOfData, "");
  // With a header, the mark is a new file whose header names the loss; without one, it is a
  // comment line.
  if (definition.LogDef->AddHeader()) {
    Restart(definition, text);
    // The file is reopened at once, so the loss is noted before the next line.
    if (!OpenFile(definition)) return false;
  } else if (!WriteComment(definition, text)) {
    return false;
  }
  definition.Failures.GapMarked();
  return true;
}

void TORB_MultiSampler::GetSampleData(TDefinition& definition) {
  const TLogDefinition& logDef = *definition.LogDef;
  definition.TimeString.clear();
  definition.Line.clear();
  // One view serves all sources: each source's columns are appended before the next ReportAt
  // overwrites it.
  TReportViews report;
  for (int n = 0; n < logDef.GetCount(); ++n) {
    const TSimpleLogDefinition& source = *logDef.GetDefinition(n);
    TSession* session = FindSession(source.Source(), source.SourceCopy());
    if (session == nullptr) continue;
    TMultiProtocolItem* item = FindItem(*session, definition.DefIndex, source.StringClass());
    const TReportViews* taken = nullptr;
    int64_t idx = -1;
    if (item != nullptr) {
      idx = GetNextDataIndex(*session, *item);
      if (idx >= 0 && session->Buffer(source.StringClass()).ReportAt(idx, report)) taken = &report;
    }
    // A missing main report is logged as an error, yet the line is still built, with fillers.
    if (n == 0 && taken == nullptr) {
      LogErrorText(FLogId,
                   "TORB_MultiSampler.GetSampleData dIndex=" + IntToText(definition.DefIndex) +
                       " failed: keine main reports, session=" + IntToText(session->Index) + "/" +
                       (session->Copy ? "True" : "False"));
    }
    // The time text comes from the first source that has a report.
    if (taken != nullptr && definition.TimeString.empty())
      definition.TimeString.assign((*taken)[9]);
    AppendLogSourceColumns(definition.Line, logDef.Option(), {&source, &session->Info}, taken,
                           session->SyncTime);
    // Advances this item by its factor of reports and frees what every item has passed.
    if (taken != nullptr) SetLogDone(*session, *item, item->Needed);
  }
}

int64_t TORB_MultiSampler::GetNextDataIndex(TSession& session, TMultiProtocolItem& item) {
  const int64_t count = session.Buffer(item.StringClass).Count();
  if (count == 0) return -1;
  if (!item.TimeSynchroNeeded || item.FirstLineDone) {
    if (!item.TimeSynchroNeeded && !item.FirstLineDone && item.Done == 0 &&
        item.NextDataIndex < 0) {
      // Without synchronisation the first line starts with the newest report and skips the older
      // ones.
      item.NextDataIndex = static_cast<double>(count - kSlots);  // begin with the newest
    } else if (item.NextDataIndex < 0) {
      item.NextDataIndex = 0;
    }
  } else {
    // Before the first synchronised line, reading starts at the report just after the latest time
    // stamp, or nowhere when that report has not come yet.
    item.NextDataIndex = item.TimeIndex < count ? static_cast<double>(item.TimeIndex) : -1;
  }
  return item.RoundedNextDataIndex();
}

void TORB_MultiSampler::SetLogDone(TSession& session, TMultiProtocolItem& logged, double n) {
  logged.Done += n;
  logged.SynchroWait = false;
  const TSamplerStringClass aClass = logged.StringClass;
  // c is computed before this item's position moves, and then shifts every item of the class.
  const int64_t c = GetCountProtocolReady(session, aClass);
  if (c > 0) {
    session.Buffer(aClass).ClearOldest(c);
    LogLazy([&] {
      return std::string("].SetLogDoneIntern: gelöscht " + IntToText(c) +
                         " Reports, count=" + IntToText(session.Buffer(aClass).Count()));
    });
  }
  // With factor 1, nothing else reading and no kept report, position 0 and Done 0 become Done 1.
  // Then c = kSlots strings are cleared, and the position goes to 0 + kSlots - kSlots = 0.
  logged.NextDataIndex += n * kSlots;
  for (TMultiProtocolItem& item : session.Items) {
    if (item.StringClass != aClass) continue;
    item.NextDataIndex = item.NextDataIndex - static_cast<double>(c);
    if (item.NextDataIndex < 0) item.NextDataIndex = -1;
    // Factors below 1 give fractional positions and Done values; at 0.5, a report is freed only
    // once Done reaches 1.
    item.Done = std::max(0.0, item.Done - static_cast<double>(c / kSlots));
    item.TimeIndex = item.TimeIndex - c < 0 ? -1 : item.TimeIndex - c;
  }
}

int64_t TORB_MultiSampler::GetCountProtocolReady(TSession& session, TSamplerStringClass aClass) {
  const int64_t count = session.Buffer(aClass).Count();
  int64_t ready = std::numeric_limits<int64_t>::max();
  for (TMultiProtocolItem& item : session.Items) {
    if (item.StringClass != aClass) continue;
    int64_t free = 0;
    // An item that still needs more than it has done frees nothing.
    if (item.Needed > item.Done) {
      free = 0;
    } else if (!item.TimeSynchroNeeded || item.FirstLineDone) {
      free = item.Done < 1 ? 0 : static_cast<int64_t>(item.Done) * kSlots;
      // Keeps the last report when all of them would otherwise go.
      if (item.KeepLastReport && free == count) free -= kSlots;
    } else {
      // Before the first synchronised line this frees everything before the position, plus the
      // report there once a whole one is needed, plus the rest of its whole factor when the buffer
      // holds it.
      free = std::max<int64_t>(0, item.RoundedNextDataIndex());
      if (item.Needed >= 1) free += kSlots;
      const int64_t more = static_cast<int64_t>(item.Needed) * kSlots - kSlots;
      if (item.Needed > 1 && count >= free + more) free += more;
    }
    // Once an item has done anything, its first line counts as done, which switches it to the
    // plain counting above.
    if (item.Done > 0) item.FirstLineDone = true;
    ready = std::min(ready, free);
  }
  // With no item of this class, nothing is freed.
  if (ready == std::numeric_limits<int64_t>::max()) return 0;
  return std::clamp<int64_t>(ready, 0, count);
}

void TORB_MultiSampler::AddTimeStamp(int SessId, bool SessIsCopy, int64_t TimeStamp100ms) {
  std::lock_guard lock(FLockObj);
  TSession* session = FindSession(SessId, SessIsCopy);
  if (session == nullptr) return;
  // The step is learned only from rising stamps; a repeated stamp or a jump back keeps the old
  // step.
  if (session->TimeStamp >= 0 && TimeStamp100ms > session->TimeStamp) {
    session->StampStep = TimeStamp100ms - session->TimeStamp;
  }
  session->TimeStamp = TimeStamp100ms;
  for (TMultiProtocolItem& item : session->Items) {
    // The first stamp starts the range of every item, synchronised or not.
    if (item.TimeStampStartValue < 0) item.TimeStampStartValue = TimeStamp100ms;
    if (!item.TimeSynchroNeeded) continue;
    // The item's own buffer: the virtual strings may begin later than the
    // standard ones.
    item.TimeIndex = session->Buffer(item.StringClass).Count();
    // The stamp counts only for items that synchronise; for them, the next string in the buffer
    // begins the report after the stamp.
    item.TimeStampCount += 1;
    item.SynchroWait = true;
  }
}

// ---- Events ---------------------------------------------------------------------------------

std::string TORB_MultiSampler::SessionText(int sIndex, int what, std::string_view text) const {
  // An explicit text wins over the code.
  if (!text.empty()) return std::string(text);
  static constexpr std::string_view kTexts[] = {
      "",
      "Header changed",
      "Header changed",
      "Measurement settings changed",
      "Data cleared",
      "",
      "Virtual definitions changed",
      "One or more lines lost due to ORC transmit buffer overflow",
      "",
      "Device error message received",
      "LTV Channels changed",
      "LTV Data cleared",
      "closed",
      "Reference clock error",
      "LTV Calibration Data changed",
  };
  if (what == suFirstCreate) return std::string(kFirstCreate);
  if (what == suLossOfData) return "Loss of data";
  if (what == suOHRDataChanged) return "OHR Data changed";
  const std::string letter(1, static_cast<char>('A' + sIndex));
  // kTexts is indexed by the code itself; codes outside its range and empty entries give just
  // "Source X".
  if (what < suHeaderChanged || what > suLTVCalibrationChanged || kTexts[what].empty()) {
    return "Source " + letter;
  }
  return "Source " + letter + " " + std::string(kTexts[what]);
}

void TORB_MultiSampler::ForgetPositions(TSession& session) {
  for (TMultiProtocolItem& item : session.Items) {
    // Reading starts over as for a new item, and a synchronised item waits for a fresh time stamp.
    item.NextDataIndex = -1;
    item.Done = 0;
    item.TimeIndex = -1;
    item.FirstLineDone = false;
  }
}

void TORB_MultiSampler::ClearBuffers(TSession& session) {
  for (TCircularStringBuffer& buffer : session.Buffers) buffer.Clear();
  ForgetPositions(session);
}

void TORB_MultiSampler::UpdateSession(int SessId, bool SessIsCopy, int Code,
                                      std::string_view Text) {
  std::lock_guard lock(FLockObj);
  const std::string text = SessionText(SessId, Code, Text);
  TSession* session = FindSession(SessId, SessIsCopy);
  // Restarts every definition that has the session's source and meets the condition; the next line
  // opens the new file.
  const auto restartIf = [&](auto condition) {
    for (const auto& definition : FDefinitionList) {
      if (definition && HasSource(*definition, SessId, SessIsCopy) && condition(*definition)) {
        Restart(*definition, text);
      }
    }
  };
  const auto mask = [&](uint32_t types) {
    return [=](const TDefinition& d) {
      return d.LogDef->HasDefinitionMask(SessId, SessIsCopy, types);
    };
  };
  const auto always = [](const TDefinition&) { return true; };
  switch (Code) {
    case suHeaderChanged:
    case suDeviceError:
      restartIf(mask(kLogTypesCounter));
      break;
    case suHeaderTextChanged:
      restartIf([](const TDefinition& d) { return d.LogDef->AddHeader(); });
      break;
    case suSettingsChanged:
      restartIf(mask(kLogTypesCounter));
      // A new interval changes the report factors, so the session's items are rebuilt.
      LogDefinitionsChanged(SessId, SessIsCopy);
      break;
    case suDataCleared:
    case suLTVDataCleared:
      // Only the buffers and positions go; the files stay open.
      if (session != nullptr) ClearBuffers(*session);
      break;
    case suComment:
      for (const auto& definition : FDefinitionList) {
        if (!definition || !HasSource(*definition, SessId, SessIsCopy)) continue;
        // With a header the comment starts a new file; without one it becomes a comment line.
        if (definition->LogDef->AddHeader()) {
          Restart(*definition, text);
        } else {
          WriteComment(*definition, text);
        }
      }
      break;
    case suVirtualChanged:
      restartIf([&](const TDefinition& d) {
        return d.LogDef->HasStringClass(SessId, SessIsCopy, sscVirtual);
      });
      break;
    case suTransmitOverflow:
    case suClosed:
    case suReferenceClockError:
    case suLossOfData:
      // The positions go with the buffers, and every definition with the source starts a new file.
      if (session != nullptr) ClearBuffers(*session);
      restartIf(always);
      break;
    case suLTVChannelsChanged:
    case suLTVCalibrationChanged:
    case suFirstCreate:
      // suFirstCreate too only restarts: a file with measurement lines is never deleted.
      restartIf(mask(kLogTypesLTV));
      break;
    case suOHRDataChanged:
      restartIf(mask(kCounterTypes));
      break;
    default:
      break;
  }
}

void TORB_MultiSampler::AddWarning(int SessId, bool SessIsCopy, std::string_view Text) {
  std::lock_guard lock(FLockObj);
  const std::string text(Text);
  for (const auto& definition : FDefinitionList) {
    // Disabled definitions get no warning, unlike the comments of UpdateSession.
    if (!definition || !definition->LogDef->Enabled() ||
        !HasSource(*definition, SessId, SessIsCopy)) {
      continue;
    }
    if (definition->LogDef->AddHeader()) {
      Restart(*definition, text);
    } else {
      WriteComment(*definition, text);
    }
  }
}

// ---- Files ----------------------------------------------------------------------------------

TDateTime TORB_MultiSampler::Now() const {
  // The LogTimeZoneSystem option picks UTC, otherwise local time.
  return FOptions.Current()->LogTimeZoneSystem ? FClock.NowUtc() : FClock.NowLocal();
}

TDateTime TORB_MultiSampler::FileTime(const TDefinition& definition, TDateTime pcNow) const {
  // With the device time in the time column, its date also names the files
  // and starts the next day's file.
  if (FOptions.Current()->LogTimeSourceORC) {
    const TSimpleLogDefinition* main = definition.LogDef->GetDefinition(0);
    const TSession* session =
        main != nullptr ? FindSession(main->Source(), main->SourceCopy()) : nullptr;
    const TDateTime device = session != nullptr
                                 ? session->Session->DeviceDateTime()
                                 : TDateTime{std::numeric_limits<double>::quiet_NaN()};
    // A NaN device time means the time is unknown, and the PC time is used instead.
    if (!std::isnan(device.Days)) return device;
  }
  return pcNow;
}

std::vector<TLogFileSource> TORB_MultiSampler::FileSources(const TDefinition& definition) const {
  std::vector<TLogFileSource> sources;
  const TLogDefinition& logDef = *definition.LogDef;
  for (int n = 0; n < logDef.GetCount(); ++n) {
    const TSimpleLogDefinition* source = logDef.GetDefinition(n);
    const TSession* session = FindSession(source->Source(), source->SourceCopy());
    // Pointers into the sessions' Info, valid while the lock is held and the lists stay unchanged.
    if (session != nullptr) sources.push_back({source, &session->Info});
  }
  return sources;
}

bool TORB_MultiSampler::OpenFile(TDefinition& definition) {
  const TLogDefinition& logDef = *definition.LogDef;
  const TDateTime now = FileTime(definition, Now());
  std::string error;
  // The numbers of a day count on from the last file of this definition.
  if (DayOf(now) != DayOf(definition.FileDate)) definition.FileNumber = 1;
  // At most three names are tried: a name already taken moves on to the next number, and any other
  // error stops. With FileNumber 1 and the name for 1 taken, the name for 2 is created and
  // FileNumber becomes 3 for the next file.
  for (int attempt = 0; attempt < 3; ++attempt) {
    definition.FileName = ActualLogFileName(logDef.FileName(), logDef.PrependDate(), now,
                                            FProgramFolder, definition.FileNumber);
    std::error_code code;
    fs::create_directories(definition.FileName.parent_path(), code);
    // Never an existing file: a name taken meanwhile gets the next number.
    const bool created = definition.File.CreateNew(definition.FileName, error);
    const bool taken = !created && errno == EEXIST;
    if (created || taken) ++definition.FileNumber;
    if (!taken) break;
  }
  // When opening fails, it is reported and the caller drops the line.
  if (!definition.File.IsOpen()) {
    LogErrorText(FLogId,
                 "TORB_MultiSampler.OpenFile " + definition.FileName.string() + ": " + error);
    WriteFailed(definition, error);
    return false;
  }
  // FileDate is the file time the name was made from, so the new-day check compares with it.
  definition.FileBytes = 0;
  definition.FileDate = now;
  // Once per definition: later lines reuse the memory.
  definition.Held.reserve(2 * kHoldBytes);
  definition.HeldPieces.reserve(64);
  // The separator the lines are expected to use; WriteLine starts another file when a line uses a
  // different one.
  definition.DecimalSeparator = FOptions.Current()->FormatSettingsLog.DecimalSeparator;
  Message(91, "Log opened " + definition.FileName.string(), 2);
  // The sessions' names and channels as they are now.
  for (int n = 0; n < logDef.GetCount(); ++n) {
    const TSimpleLogDefinition* source = logDef.GetDefinition(n);
    if (TSession* session = FindSession(source->Source(), source->SourceCopy())) {
      session->Info = session->Session->LogSourceInfo();
    }
  }
  // HeaderNeeded is cleared even without AddHeader, so a header is written only at the start of a
  // file after a Restart or a new setting.
  if (definition.HeaderNeeded && logDef.AddHeader()) WriteHeader(definition);
  definition.HeaderNeeded = false;
  return true;
}

void TORB_MultiSampler::WriteHeader(TDefinition& definition) {
  const auto options = FOptions.Current();
  TLogTimeSettings time;
  time.SourceIsDevice = options->LogTimeSourceORC;
  time.ZoneUTC = options->LogTimeZoneSystem;
  time.TimeFormat = options->LogTimeFormat;
  time.Numbers = options->FormatSettingsLog;
  const std::vector<TLogFileSource> sources = FileSources(definition);
  const std::string header =
      BuildLogHeader(*definition.LogDef, sources, definition.ResetText, time);
  definition.Held += header;
  // Held as a non-data piece and counted in FileBytes; it reaches the disk together with the first
  // lines.
  HoldPiece(definition, false);
}

void TORB_MultiSampler::CloseFile(TDefinition& definition, const std::string& reason,
                                  bool asError) {
  if (!definition.File.IsOpen()) return;
  // The held lines go first, so closing loses nothing that could still be written.
  WriteHeld(definition);
  definition.File.Close();
  const std::string name = definition.FileName.string();
  // A file holding no bytes is removed, for example one without a header whose writes were all cut
  // back.
  if (definition.FileBytes == 0) {
    std::error_code code;
    fs::remove(definition.FileName, code);
  }
  if (reason.empty()) {
    Message(92, "Log closed " + name, 2);
  } else {
    // Type 0 for an error, type 2 otherwise.
    Message(92, "Log closed (" + reason + "): " + name, asError ? 0 : 2);
  }
}

void TORB_MultiSampler::Restart(TDefinition& definition, const std::string& text) {
  CloseFile(definition, text, false);
  // The next line opens the new file, with text as its header message.
  definition.ResetText = text;
  definition.HeaderNeeded = definition.LogDef->AddHeader();
}

void TORB_MultiSampler::AppendTimeColumn(std::string& out, const TDefinition& definition,
                                         TDateTime pcNow) const {
  const auto options = FOptions.Current();
  // The device time text is used only when the option asks for it and the report had one;
  // otherwise the PC time goes in, in the chosen format.
  if (options->LogTimeSourceORC && !definition.TimeString.empty()) {
    out += definition.TimeString;
  } else {
    AppendDateTimeFormatted(out, options->LogTimeFormat, pcNow);
  }
}

void TORB_MultiSampler::HoldPiece(TDefinition& definition, bool dataLine) {
  const size_t start = definition.HeldPieces.empty() ? 0 : definition.HeldPieces.back().End;
  // The hold time is measured from the oldest held piece.
  if (definition.HeldPieces.empty()) definition.HeldSinceMs = FClock.MonotonicMs();
  definition.HeldPieces.push_back({definition.Held.size(), dataLine});
  // FileBytes counts held bytes before they are written, so size rotation already sees them.
  definition.FileBytes += static_cast<int64_t>(definition.Held.size() - start);
}

bool TORB_MultiSampler::WriteHeld(TDefinition& definition) {
  if (definition.HeldPieces.empty()) return true;
  const int64_t start = definition.File.Position();
  const bool whole = definition.File.Write(definition.Held);
  // errno is saved at once, before later calls can change it.
  const int reason = errno;
  size_t kept = definition.Held.size();
  if (!whole) {
    // Back to the end of the last piece that reached the file whole.
    const int64_t reached = definition.File.Position() - start;
    kept = 0;
    for (const TDefinition::THeldPiece& piece : definition.HeldPieces) {
      if (static_cast<int64_t>(piece.End) > reached) break;
      kept = piece.End;
    }
    definition.File.CutBack(start + static_cast<int64_t>(kept));
  }
  uint64_t written = 0;
  uint64_t lost = 0;
  for (const TDefinition::THeldPiece& piece : definition.HeldPieces) {
    // Only data lines count as written or lost; header and comment pieces do not.
    if (piece.DataLine) ++(piece.End <= kept ? written : lost);
  }
  const int64_t cut = static_cast<int64_t>(definition.Held.size() - kept);
  definition.Held.clear();
  definition.HeldPieces.clear();
  if (written > 0) {
    FLinesWritten.fetch_add(written, std::memory_order_relaxed);
    definition.LinesWritten += written;
    // Only a written data line ends a run of failures.
    definition.Failures.Succeeded();
  }
  if (whole) return true;
  definition.FileBytes -= cut;
  if (lost > 0) {
    FLinesLost.fetch_add(lost, std::memory_order_relaxed);
    definition.Failures.Lost(lost);
  }
  // WriteFailed reports this only once per run of failures.
  WriteFailed(definition, "cannot write " + definition.FileName.string() + ": " +
                              std::strerror(reason));
  return false;
}

void TORB_MultiSampler::WriteDueLines() {
  std::lock_guard lock(FLockObj);
  const int64_t now = FClock.MonotonicMs();
  for (const auto& definition : FDefinitionList) {
    if (definition && !definition->HeldPieces.empty() &&
        now - definition->HeldSinceMs >= kHoldMs) {
      WriteHeld(*definition);
    }
  }
}

void TORB_MultiSampler::WriteHeldLines() {
  std::lock_guard lock(FLockObj);
  for (const auto& definition : FDefinitionList) {
    // Writes everything held, whatever its age.
    if (definition) WriteHeld(*definition);
  }
}

void TORB_MultiSampler::WriteFailed(TDefinition& definition, const std::string& reason) {
  LogErrorText(FLogId, "TORB_MultiSampler.WriteFailed " + reason);
  // Failed tells whether this failure starts a run; only then is the user told.
  if (definition.Failures.Failed(FClock.MonotonicMs())) {
    Message(kNotWrittenCode, "Log not written: " + reason, 0);
  }
}

void TORB_MultiSampler::WriteLine(TDefinition& definition, const std::string& line,
                                  TDateTime pcNow) {
  const char separator = LineSeparator(line);
  // A line without a decimal separator never starts a new file.
  if (separator != 0 && separator != definition.DecimalSeparator) {
    // The line goes into the next file, which starts with it.
    Restart(definition, "Floating point format changed");
    // The line becomes the first line of the new file; if that file cannot open, the line is lost.
    if (!OpenFile(definition)) {
      LineLost(definition);
      return;
    }
    definition.DecimalSeparator = separator;
  }
  std::string& held = definition.Held;
  AppendTimeColumn(held, definition, pcNow);
  held += line;
  held += "\r\n";
  HoldPiece(definition, true);
  // Written at once when kHoldBytes are held or the oldest piece is kHoldMs old; otherwise
  // WriteDueLines writes it later.
  if (held.size() >= kHoldBytes || FClock.MonotonicMs() - definition.HeldSinceMs >= kHoldMs) {
    WriteHeld(definition);
  }
}

bool TORB_MultiSampler::WriteComment(TDefinition& definition, const std::string& text) {
  // Without an open file this returns false, and the caller keeps or drops the text.
  if (!definition.File.IsOpen()) return false;
  AppendTimeColumn(definition.Held, definition, Now());
  // The time column comes first, then "# # text #".
  definition.Held += "# # " + text + " #\r\n";
  HoldPiece(definition, false);
  // A comment marks an event: it is written at once, with the lines before it.
  return WriteHeld(definition);
}

}  // namespace orb
