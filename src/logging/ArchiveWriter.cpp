/*
 * Writes store files on one background thread. Callers queue jobs of two kinds: a minute job,
 * whose items are joined into one record and written atomically, and an archive job, whose part
 * files are concatenated through a flushed temporary file and then optionally deleted. Jobs run in
 * order. A failing job stays at the front and sets FRetry, which parks the thread until Queue,
 * Drain or the destructor clears it. FLock guards the queue, the flags, the failure tracker and
 * the handler, and it is released while a job runs and while an error is reported.
 */
#include "logging/ArchiveWriter.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "debuglog/LogUnit.h"
#include "logging/StoreDataLoader.h"
#include "platform/Files.h"

namespace orb {
namespace {

namespace fs = std::filesystem;

// write may write fewer bytes than asked, hence the loop. A call interrupted by a signal (EINTR)
// is repeated; any other error or a zero result returns false.
bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// Streams the files into `name` through a temporary file that is flushed to
// disk and renamed at the end, so the hourly file is whole or absent; false
// with `error` set when the target cannot be written.
bool ConcatenateFiles(const std::vector<std::string>& files, const std::string& name,
                      const std::function<void(const std::string&)>& unreadable, std::string& error) {
  // The temporary file sits in the target's directory, so the final rename replaces the target in
  // one step.
  const std::string temporary = name + ".tmp";
  const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    error = "cannot create " + temporary + ": " + std::strerror(errno);
    return false;
  }
  std::string content;
  std::string readError;
  bool written = true;
  for (const std::string& file : files) {
    // An unreadable part is reported and skipped, and the archive is still written from the
    // remaining parts.
    if (!ReadWholeFile(file, content, readError)) {
      unreadable(file);
      continue;
    }
    if (!WriteAll(fd, content)) {
      written = false;
      break;
    }
  }
  // fsync runs only if every write succeeded, so the data is on disk before the rename gives the
  // file its final name.
  written = written && fsync(fd) == 0;
  if (!written) error = "write error on " + temporary + ": " + std::strerror(errno);
  close(fd);
  if (!written) {
    // On failure the partial temporary file is deleted and the target stays as it was.
    unlink(temporary.c_str());
    return false;
  }
  std::error_code code;
  fs::rename(temporary, name, code);
  if (code) {
    error = code.message();
    return false;
  }
  return true;
}

}  // namespace

// The thread starts at once and runs Work until the destructor stops it.
TArchiveWriter::TArchiveWriter(int logId) : FLogId(logId), FThread([this] { Work(); }) {}

TArchiveWriter::~TArchiveWriter() {
  {
    std::lock_guard lock(FLock);
    FStop = true;
    // Clearing FRetry gives a job that failed earlier one last try. join then waits until every
    // queued job is either written or reported as not written.
    FRetry = false;
  }
  FChanged.notify_all();
  FThread.join();
}

void TArchiveWriter::SetOnError(TArchiveErrorHandler handler) {
  std::lock_guard lock(FLock);
  FOnError = std::move(handler);
}

void TArchiveWriter::Queue(TArchiveJob job) {
  {
    std::lock_guard lock(FLock);
    FJobs.push_back(std::move(job));
    // A new job clears FRetry, so a failed front job is tried again before the new one and the
    // order is kept.
    FRetry = false;
  }
  FChanged.notify_all();
}

void TArchiveWriter::Drain() {
  std::unique_lock lock(FLock);
  FRetry = false;
  FChanged.notify_all();
  // Returns once the queue is empty or a job has failed again, and never while a job is still
  // running.
  FChanged.wait(lock, [this] { return (FJobs.empty() || FRetry) && !FRunning; });
}

void TArchiveWriter::WaitFor(const std::string& target) {
  std::unique_lock lock(FLock);
  FChanged.wait(lock, [&] {
    // Also returns when the writer has given up for now (FRetry); the target may then still be
    // queued.
    return FRetry || std::none_of(FJobs.begin(), FJobs.end(),
                                  [&](const TArchiveJob& job) { return job.Target == target; });
  });
}

void TArchiveWriter::Work() {
  std::unique_lock lock(FLock);
  for (;;) {
    FChanged.wait(lock, [this] { return FStop || (!FJobs.empty() && !FRetry); });
    // The wait ends with an empty queue only when FStop is set.
    if (FJobs.empty()) break;  // stopping with nothing left
    if (FRetry) {
      // Stopping after the last try failed: what is left cannot be written.
      for (const TArchiveJob& job : FJobs) {
        // Error takes FLock itself, so the lock is released around each report.
        lock.unlock();
        Error(".ArchiveWriter: not written at the end: " + job.Target);
        lock.lock();
      }
      FJobs.clear();
      break;
    }
    // Only this thread takes jobs out, so the first one stays in place.
    const TArchiveJob& job = FJobs.front();
    // FRunning tells Drain that a job is in progress while FLock is free.
    FRunning = true;
    lock.unlock();
    const bool done = Run(job);
    lock.lock();
    FRunning = false;
    // Only a finished job leaves the queue. A failed job stays at the front, and FRetry halts the
    // loop until it is cleared.
    if (done) FJobs.pop_front();
    else FRetry = true;
    FChanged.notify_all();
  }
  FChanged.notify_all();
}

bool TArchiveWriter::Run(const TArchiveJob& job) {
  std::string error;
  if (job.Kind == TArchiveJob::TKind::Minute) {
    LogDebug(FLogId, "### Store.SaveToFile: " + job.Target);
    TStoreDataRecord record{job.Start, job.End, {}};
    size_t total = 0;
    for (const std::string& item : job.Items) total += item.size();
    // Reserving the summed size lets the items be joined without reallocating.
    record.Data.reserve(total);
    for (const std::string& item : job.Items) record.Data += item;
    std::string bytes;
    AppendStoreDataRecord(bytes, record);
    if (!WriteFileAtomic(job.Target, bytes, error)) {
      WriteFailed(" Error on saving current file: " + job.Target + "\r\n" + error);
      return false;
    }
    Written(job.Target);
    return true;
  }
  LogDebug(FLogId, "### Store.SaveArchive: " + job.Target);
  const bool saved = ConcatenateFiles(
      job.Parts, job.Target, [&](const std::string& file) { Error(".SaveArchive: Can't read file: " + file); },
      error);
  if (!saved) {
    WriteFailed(" Error on saving archive file: " + job.Target + "\r\n" + error);
    return false;
  }
  Written(job.Target);
  if (!job.RemoveParts) return true;
  // Parts are deleted only after the archive has been written; a part that cannot be removed is
  // left in place without a message.
  for (const std::string& file : job.Parts) {
    std::error_code code;
    if (fs::remove(file, code)) LogDebug(FLogId, "### SaveArchive: File deleted: " + file);
  }
  return true;
}

size_t TArchiveWriter::Unwritten() const {
  std::lock_guard lock(FLock);
  // Counts the queued jobs only while the writer is stuck on a failure; jobs that are merely
  // waiting give 0.
  return FRetry ? FJobs.size() : 0;
}

void TArchiveWriter::WriteFailed(const std::string& text) {
  bool first = false;
  {
    std::lock_guard lock(FLock);
    // When FFailures.Failed returns true the text goes to the error handler; otherwise it goes
    // only to the error log.
    first = FFailures.Failed(0);
  }
  if (first) Error(text);
  else LogErrorText(FLogId, "### Store" + text);
}

void TArchiveWriter::Written(const std::string& target) {
  {
    std::lock_guard lock(FLock);
    // Without an active failure nothing more happens. Otherwise the recovery is recorded and
    // logged once.
    if (!FFailures.Failing()) return;
    FFailures.Succeeded();
  }
  // Nothing was lost meanwhile: the failed files stayed queued and are
  // written now, in order.
  LogDebug(FLogId, "### Store.ArchiveWriter: written again: " + target);
}

void TArchiveWriter::Error(const std::string& text) {
  TArchiveErrorHandler handler;
  {
    std::lock_guard lock(FLock);
    // The handler is copied under the lock and called after the lock is released, so a handler may
    // itself take FLock.
    handler = FOnError;
  }
  if (handler) handler(text);
  else LogErrorText(FLogId, "### Store" + text);
}

}  // namespace orb
