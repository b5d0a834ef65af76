/*
 * Keeps loggers in a process-wide table of 4096 chunks of 256 atomic slots, filled under one mutex
 * and read without it. CreateLogger fills the next slot and only then raises Count with a release
 * store, so a GetLogger whose acquire load sees an id below Count finds both chunk and logger.
 * Each free function looks its logger up this way and does nothing for an unknown id.
 * FinalizeLoggers deletes the loggers and nulls their slots, after which lookups return nullptr.
 */
#include "debuglog/LogUnit.h"

#include <array>
#include <atomic>
#include <memory>
#include <mutex>

#include "debuglog/Logger.h"

namespace orb {

namespace {
// Loggers sit in fixed chunks that never move, so that any thread can look a
// logger up without a lock while another thread creates one.
constexpr int kChunkBits = 8;
constexpr int kChunkSize = 1 << kChunkBits;
// 256 slots times 4096 chunks hold 1048576 ids; id 300 is chunk 1, slot 44.
constexpr int kMaxChunks = 4096;

using TChunk = std::array<std::atomic<TLogger*>, kChunkSize>;

struct TRegistry {
  std::mutex Lock;  // lock rank 33, creation and finalisation
  // The number of ids handed out, and the bound that keeps readers off unfilled slots.
  std::atomic<int> Count{0};
  std::array<std::atomic<TChunk*>, kMaxChunks> Chunks{};
};

// Never destroyed: threads may still log while static objects are torn down.
TRegistry& Registry() {
  static auto* registry = new TRegistry();
  return *registry;
}
}  // namespace

std::string LogLimitTypeName(TLogLimitType type) {
  switch (type) {
    case logUnlimited:
      return "logUnlimited";
    case logOverwrite:
      return "logOverwrite";
    case logCreateNew:
      return "logCreateNew";
  }
  // A value outside the enumerators is named by its number.
  return std::to_string(static_cast<int>(type));
}

int CreateLogger() { return CreateLogger(SystemClock()); }

int CreateLogger(IClock& clock) {
  TRegistry& registry = Registry();
  std::lock_guard lock(registry.Lock);
  // Relaxed loads suffice: Count and the chunk pointers are written only under this lock.
  const int id = registry.Count.load(std::memory_order_relaxed);
  // Once full, -1 is returned, which every lookup treats as unknown.
  if (id >= kChunkSize * kMaxChunks) return -1;
  auto& chunk = registry.Chunks[static_cast<size_t>(id >> kChunkBits)];
  // A chunk is allocated at its first id, such as 256, and is never moved or freed.
  if (chunk.load(std::memory_order_relaxed) == nullptr) {
    chunk.store(new TChunk{}, std::memory_order_release);
  }
  (*chunk.load(std::memory_order_relaxed))[id & (kChunkSize - 1)].store(new TLogger(id, clock),
                                                                        std::memory_order_release);
  // Raised last so the slot is filled before a reader can accept the id.
  registry.Count.store(id + 1, std::memory_order_release);
  return id;
}

TLogger* GetLogger(int id) {
  TRegistry& registry = Registry();
  // Negative ids, such as -1 for no logging, and uncreated ids give nullptr.
  if (id < 0 || id >= registry.Count.load(std::memory_order_acquire)) return nullptr;
  const TChunk* chunk =
      registry.Chunks[static_cast<size_t>(id >> kChunkBits)].load(std::memory_order_acquire);
  return (*chunk)[id & (kChunkSize - 1)].load(std::memory_order_acquire);
}

void FinalizeLoggers() {
  // Written before the loggers are freed, while logger 0 still exists.
  LogDebug(0, "LogUnit.finalization");
  TRegistry& registry = Registry();
  std::lock_guard lock(registry.Lock);
  const int count = registry.Count.load(std::memory_order_relaxed);
  for (int id = 0; id < count; ++id) {
    TChunk& chunk = *registry.Chunks[static_cast<size_t>(id >> kChunkBits)].load();
    // The slot is nulled before deletion, so later calls with this id find no logger.
    delete chunk[id & (kChunkSize - 1)].exchange(nullptr, std::memory_order_acq_rel);
  }
}

bool LogActive(int id) {
  const TLogger* logger = GetLogger(id);
  return logger != nullptr && logger->Active();
}

void LogDebug(int id, std::string_view text) {
  if (TLogger* logger = GetLogger(id)) logger->LogIt(text);
}

void LogWarning(int id, std::string_view text) {
  if (TLogger* logger = GetLogger(id)) logger->LogWarning(text);
}

void LogErrorText(int id, std::string_view text) {
  if (TLogger* logger = GetLogger(id)) logger->LogError(text);
}

void LogAppendText(int id, std::string_view text) {
  if (TLogger* logger = GetLogger(id)) logger->LogAppend(text);
}

void LogBreak(int id) {
  if (TLogger* logger = GetLogger(id)) logger->LogNewLine();
}

void LogException(int id, std::string_view text, const std::exception& exception) {
  if (TLogger* logger = GetLogger(id)) logger->LogException(text, exception);
}

bool IsLogEnabled(int id) {
  const TLogger* logger = GetLogger(id);
  return logger != nullptr && logger->LogEnabled();
}

std::string GetLogFileName(int id) {
  const TLogger* logger = GetLogger(id);
  return logger != nullptr ? logger->InternLogFileName() : std::string();
}

std::string GetLogErrorMsg(int id) {
  const TLogger* logger = GetLogger(id);
  return logger != nullptr ? logger->ErrorMsg() : std::string();
}

std::vector<std::string> GetHeaderLines(int id) {
  const TLogger* logger = GetLogger(id);
  return logger != nullptr ? logger->HeaderLines() : std::vector<std::string>();
}

void SetLogFile(int id, const std::string& name, bool errorLog) {
  TLogger* logger = GetLogger(id);
  if (logger == nullptr) return;
  // The error-log flag changes only with a nonempty file name.
  if (!name.empty()) logger->SetErrorLog(errorLog);
  logger->SetLogFileName(name);
}

void SetHeaderLines(int id, std::vector<std::string> lines) {
  if (TLogger* logger = GetLogger(id)) logger->SetHeaderLines(std::move(lines));
}

void SetLogLimit(int id, TLogLimitType type, uint32_t size) {
  if (TLogger* logger = GetLogger(id)) logger->SetLimit(type, size);
}

void SetSaveEnabled(int id, bool enabled) {
  if (TLogger* logger = GetLogger(id)) logger->SetSaveEnabled(enabled);
}

void SetSavePath(int id, const std::string& folder) {
  if (TLogger* logger = GetLogger(id)) logger->SetSavePath(folder);
}

}  // namespace orb
