#pragma once
// The archive's file work on a thread of its own: minute files and the pack
// of an hour's minute files into its hourly file. The report thread only
// queues a job, so an hour boundary never holds it up while an hour of data
// is copied.
//
// Jobs run in the order they came. A job that fails stays first in the
// queue and is tried again when the next job comes (or when the queue is
// drained), so a pack never runs before the minute files it packs exist,
// and nothing is dropped while the disk refuses it.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/DateTime.h"
#include "platform/WriteFailures.h"

namespace orb {

// The reason for a failed job, as the store reports its errors.
using TArchiveErrorHandler = std::function<void(const std::string& text)>;

struct TArchiveJob {
  // A minute file: `Items` as one record from `Start` to `End` in `Target`.
  // An hour: the files of `Parts` concatenated into `Target`, each removed
  // afterwards when `RemoveParts`.
  enum class TKind { Minute, Hour } Kind = TKind::Minute;
  std::string Target;
  TDateTime Start{};
  TDateTime End{};
  std::vector<std::string> Items;
  std::vector<std::string> Parts;
  bool RemoveParts = true;
};

class TArchiveWriter {
 public:
  explicit TArchiveWriter(int logId);
  // Runs what is queued (one more try for a failed job), then joins.
  ~TArchiveWriter();
  TArchiveWriter(const TArchiveWriter&) = delete;
  TArchiveWriter& operator=(const TArchiveWriter&) = delete;

  void SetOnError(TArchiveErrorHandler handler);
  void Queue(TArchiveJob job);
  // Returns once every queued job ran (a failing one was tried once more).
  void Drain();
  // Returns once no queued job writes `target` (or the first job failed).
  void WaitFor(const std::string& target);

  // The work of one job, also used where the store must finish a file
  // before it goes on (start and end). False when it is to be tried again.
  // A failed write is reported once for a run of failures, and the first
  // write after them says that the archive is written again.
  bool Run(const TArchiveJob& job);
  // After Drain: the jobs that failed their last try and are still queued.
  size_t Unwritten() const;

 private:
  void Work();
  void Error(const std::string& text);
  void WriteFailed(const std::string& text);
  void Written(const std::string& target);

  const int FLogId;
  mutable std::mutex FLock;  // lock rank 56: the queue, the handler, the flags
  std::condition_variable FChanged;
  std::deque<TArchiveJob> FJobs;
  TArchiveErrorHandler FOnError;
  bool FRetry = false;    // the first job failed and waits for a reason to retry
  bool FRunning = false;  // the thread runs a job now
  size_t FDrainRequests = 0;
  bool FStop = false;
  // Only which failure is the first of a run: failed jobs are tried again
  // when the next job comes, not after a pause, and lose nothing.
  TWriteFailures FFailures;
  std::thread FThread;
};

}  // namespace orb
