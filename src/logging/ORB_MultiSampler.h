#pragma once
// The multi-sampler: the one object that turns the report strings of every
// session into the lines of every measurement log file. It buffers each
// session's reports per string class, writes a line when every source of a
// definition has what the line needs (the main source sets the rate; faster
// sources are sub-sampled, slower ones repeat their last report), aligns
// sources of one counter by its time stamps, and opens, rotates and closes
// the files.
//
// Threads: the report thread adds strings, the main thread changes the
// definitions and the session list; one lock serialises both, so the lines
// of a file are written by one thread at a time. A file's lines are held in
// memory and written together (whole lines, one write) once the oldest is
// kHoldMs old or kHoldBytes are held, when a comment is written, when the
// file closes, and when the report thread asks before it waits; a crash
// loses at most the last millisecond of lines, never a part of one.

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "data/DataSinks.h"
#include "debuglog/LogUnit.h"
#include "logging/App_LogDefinition.h"
#include "logging/App_MultiSampler.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/WriteFailures.h"
#include "settings/LogOptions.h"

namespace orb {

class TAppSettings;

// A file message for the main window: code 91 opened, 92 closed or not
// written (cannot be created, or a write failed), 93 a definition waits for
// a source; type 0 error, 1 warning, 2 information.
using TOnSamplerMsg = std::function<void(int Code, const std::string& Text, int MsgType)>;

// What a definition does now, for the status bar and the information
// window: "waiting" instead of "Logging" while its sources have reports but
// no line can be written.
struct TLogDefinitionState {
  bool Waiting = false;
  std::string WaitingFor;  // the source and what it lacks, while waiting
  uint64_t LinesWritten = 0;
};

class TORB_MultiSampler final : public IDataSampler, public IHeldLogLines {
 public:
  static constexpr int kSourceCount = 5;  // string classes
  static constexpr int kNotWrittenCode = 92;
  static constexpr int kWaitingCode = 93;
  // A definition whose sources have reports but that could write no line
  // for this long is reported as waiting; when a source cannot be
  // synchronised at all, its lines are written unsynchronised from then on.
  static constexpr int64_t kWaitLimitMs = 5000;
  // A file that cannot be created or written is tried again after this
  // long; the lines in between are lost and counted.
  static constexpr int64_t kRetryMs = TWriteFailures::kRetryMs;
  // How long and how much a file's lines are held for one write.
  static constexpr int64_t kHoldMs = 1;
  static constexpr size_t kHoldBytes = 64 * 1024;

  TORB_MultiSampler(int aLogId, const IClock& clock, const TLogOptionsSnapshot& options,
                    std::filesystem::path programFolder,
                    size_t bufferSize = TCircularStringBuffer::kDefaultSize);
  ~TORB_MultiSampler() override;
  TORB_MultiSampler(const TORB_MultiSampler&) = delete;
  TORB_MultiSampler& operator=(const TORB_MultiSampler&) = delete;

  void SetOnMsg(TOnSamplerMsg handler);

  // ---- Configuration (main thread) ----
  // Takes the definition; returns its index (an empty slot is reused).
  int AddDefinition(std::unique_ptr<TLogDefinition> logDef);
  void ChangeDefinition(int dIndex, std::unique_ptr<TLogDefinition> logDef);
  void RemoveDefinition(int dIndex);
  // A reason closes an open file as an error.
  void SetEnabled(int dIndex, bool Value, const std::string& reason = "");
  void SetAddHeader(int dIndex, bool Value);
  int DefinitionCount() const;
  // Slots 0..SlotCount()-1; an empty slot is left by a removed definition.
  int SlotCount() const;
  // A copy of the definition in slot dIndex; null for an empty slot.
  std::unique_ptr<TLogDefinition> CopyDefinition(int dIndex) const;
  // The definition that writes `fileName`; -1 when none does.
  int FindDefinition(const std::string& fileName) const;
  bool LogFileActive() const;
  // A definition whose folder cannot be created writes into `logRoot`.
  void ReadSettings(TAppSettings& Settings, const std::filesystem::path& logRoot);
  void SaveSettings(TAppSettings& Settings) const;
  // The definitions with each source's session index as `savedIndex` maps it.
  void SaveSettings(TAppSettings& Settings, const std::function<int(int)>& savedIndex) const;
  // The sessions that exist; the sampler keeps the pointers until the next
  // call, so a session is handed out of the list before it is freed.
  void UpdateSessionList(const std::vector<ISamplerSession*>& sessions);
  void CloseFilesSession(int sIndex, bool sCopy);
  // Open files with a header that log the session start again with `text`
  // as the next header's message.
  void UpdateSessionHeader(int sIndex, bool sCopy, const std::string& text);
  // Older settings: the linear-combination outputs of session sIndex became
  // its virtual channels virtLC1 and virtLC2 (0: none).
  void TransformLinComb(int sIndex, int virtLC1, int virtLC2);
  // The sessions are saved renumbered: the definitions follow them.
  void UpdateSessionIndex(int oldIndex, int newIndex);
  // Bits 8, 16 or 32: the log time settings changed.
  void UpdateOptions(int what);
  // The file a definition writes now; empty while closed.
  std::filesystem::path ActualFileName(int dIndex) const;
  // Data lines written, and lines that could not be written (their file
  // could not be created or the write failed), since the sampler began.
  uint64_t LinesWritten() const { return FLinesWritten.load(); }
  uint64_t LinesLost() const { return FLinesLost.load(); }
  // A default state for an empty slot.
  TLogDefinitionState DefinitionState(int dIndex) const;
  // Definitions that waited longer than kWaitLimitMs since the sampler
  // began, and those of them that wrote no line at all.
  int DefinitionsWaited() const;
  int DefinitionsWaitedAndNeverWrote() const;

  // ---- Data (report threads) ----
  void AddStrings(int SessId, bool SessIsCopy, const TReportStrings& Strings) override;
  void AddStringsVirtual(int SessId, bool SessIsCopy, const TReportStrings& Strings) override;
  void AddStringsSpecial(int SessId, bool SessIsCopy, const TReportStrings& Strings) override;
  void SetSessionSyncTime(int SessId, bool SessIsCopy, std::string_view SyncTime) override;
  void AddWarning(int SessId, bool SessIsCopy, std::string_view Text) override;
  void UpdateSession(int SessId, bool SessIsCopy, int Code, std::string_view Text) override;
  void AddTimeStamp(int SessId, bool SessIsCopy, int64_t TimeStamp100ms) override;
  void WriteDueLines() override;
  void WriteHeldLines() override;

 private:
  struct TDefinition;
  struct TSession;

  TSession* FindSession(int sIndex, bool sCopy) const;
  TMultiProtocolItem* FindItem(TSession& session, int dIndex, TSamplerStringClass aClass) const;
  void AddReport(int sIndex, bool sCopy, TSamplerStringClass aClass, const TReportStrings& strings);
  void LogDefinitionsChanged(int sIndex, bool sCopy);
  void UpdateTimeSynchro();
  void CheckLogging(TSession& session, TSamplerStringClass aClass);
  // Every source of the class has what the next line needs, and the
  // counters are level.
  bool LineReady(TDefinition& definition, TSamplerStringClass aClass);
  bool CheckLogStrings(TSession& session, bool isMain, int dIndex, TSamplerStringClass aClass);
  bool CheckTimeSynchro(TDefinition& definition);
  // No line is ready although the main source has a report: the wait is
  // timed, reported once past kWaitLimitMs, and a source that cannot be
  // synchronised ends the synchronisation of the definition.
  void NoteWaiting(TDefinition& definition);
  void GiveUpTimeSynchro(TDefinition& definition, const std::string& why);
  // False when no file could be opened for the line.
  bool GenerateLogStrings(TDefinition& definition);
  void GetSampleData(TDefinition& definition);
  int64_t GetNextDataIndex(TSession& session, TMultiProtocolItem& item);
  void SetLogDone(TSession& session, TMultiProtocolItem& logged, double n);
  int64_t GetCountProtocolReady(TSession& session, TSamplerStringClass aClass);
  void ForgetPositions(TSession& session);
  void ClearBuffers(TSession& session);

  // Files.
  bool OpenFile(TDefinition& definition);
  void CloseFile(TDefinition& definition, const std::string& reason, bool asError);
  void Restart(TDefinition& definition, const std::string& text);
  void WriteHeader(TDefinition& definition);
  // `pcNow`: Now() as read once for the line.
  void WriteLine(TDefinition& definition, const std::string& line, TDateTime pcNow);
  bool WriteComment(TDefinition& definition, const std::string& text);
  void AppendTimeColumn(std::string& out, const TDefinition& definition, TDateTime pcNow) const;
  // The text that Held got since the last piece is one piece more: a data
  // line, or a header or comment.
  void HoldPiece(TDefinition& definition, bool dataLine);
  // Writes what the definition holds. A write that fails keeps the pieces
  // that reached the file whole, cuts off the rest and counts its data lines
  // as lost; false then.
  bool WriteHeld(TDefinition& definition);
  // The first failure of a run of failures is reported; every failure
  // puts the next try kRetryMs off.
  void WriteFailed(TDefinition& definition, const std::string& reason);
  // The line's data are taken from the buffers and counted as lost.
  void DropLine(TDefinition& definition);
  void LineLost(TDefinition& definition);
  // Lines were lost before this one: a new file with the reason in its
  // header, or a comment line in a file without header.
  bool MarkLoss(TDefinition& definition);
  TDateTime Now() const;  // the computer's clock in the log time zone
  // The time whose date names a definition's files: the main source's
  // device time when that is the log time, else `pcNow`.
  TDateTime FileTime(const TDefinition& definition, TDateTime pcNow) const;
  std::vector<TLogFileSource> FileSources(const TDefinition& definition) const;
  std::string SessionText(int sIndex, int what, std::string_view text) const;
  bool HasSource(const TDefinition& definition, int sIndex, bool sCopy) const;
  void Message(int code, const std::string& text, int type) const;
  void Log(std::string_view text) const;
  // Builds the text only when the debug log writes it.
  template <typename Make>
  void LogLazy(Make make) const {
    if (LogActive(FLogId)) Log(make());
  }

  const int FLogId;
  const IClock& FClock;
  const TLogOptionsSnapshot& FOptions;
  const std::filesystem::path FProgramFolder;
  const size_t FBufferSize;

  mutable std::mutex FLockObj;  // lock rank 3, everything below
  TOnSamplerMsg FOnMsg;
  std::vector<std::unique_ptr<TDefinition>> FDefinitionList;  // null: empty slot
  std::vector<std::unique_ptr<TSession>> FSessionList;
  struct TSyncEntry {
    TSession* Session;
    TMultiProtocolItem* Item;
  };
  std::vector<TSyncEntry> FSyncEntries;  // reused by every time check
  static bool StampsLevel(const TSyncEntry& a, const TSyncEntry& b);
  std::atomic<uint64_t> FLinesWritten{0};
  std::atomic<uint64_t> FLinesLost{0};
};

}  // namespace orb
