/*
 * Sends queued e-mails over SMTP with libcurl, one worker thread at a time, all shared state
 * guarded by FLock. Queue appends a numbered message and starts Run when no run is going on. Run
 * pops messages under the lock and sends each outside it. After each message it either advances
 * FDoneThrough or puts the message back at the head and ends the run. SendAndWait, WaitIdle and
 * GetStatus read the counters Run leaves behind and wait on FChanged, which Run signals after
 * every message and when it ends. The destructor sets FStopping, which both the Run loop and the
 * transfer's progress callback check.
 */
#include "notify/EMailSender.h"

#include <curl/curl.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <utility>

#include "debuglog/LogUnit.h"

namespace orb {

namespace {

constexpr int kMainLog = 1;

// libcurl wants one global initialisation before the first handle.
void InitCurlOnce() {
  // A function-local static runs curl_global_init only on the first call, even with several
  // senders, and C++ makes that first call thread-safe. Its result is not checked here.
  static const CURLcode result = curl_global_init(CURL_GLOBAL_DEFAULT);
  (void)result;
}

// Read cursor for one upload: Offset counts the bytes of Text already handed to libcurl.
struct TUpload {
  std::string_view Text;
  size_t Offset = 0;
};

// libcurl calls this repeatedly and takes what it returns as the next chunk; returning 0 ends the
// upload. Example: 5000 bytes of text and a 4096-byte buffer give 4096, then 904, then 0.
size_t ReadPayload(char* buffer, size_t size, size_t count, void* userData) {
  auto* upload = static_cast<TUpload*>(userData);
  const size_t length = std::min(size * count, upload->Text.size() - upload->Offset);
  std::memcpy(buffer, upload->Text.data() + upload->Offset, length);
  upload->Offset += length;
  return length;
}

std::string DomainOf(std::string_view address) {
  const size_t at = address.find('@');
  return std::string(at == std::string_view::npos ? "localhost" : address.substr(at + 1));
}

std::string NewMessageId(std::string_view sender) {
  static std::atomic<uint64_t> counter{0};
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  return std::to_string(std::chrono::duration_cast<std::chrono::microseconds>(now).count()) + "." +
         std::to_string(++counter) + ".orb@" + DomainOf(sender);
}

}  // namespace

TEMailSender::TEMailSender(TSmtpTimeouts timeouts) : FTimeouts(timeouts) { InitCurlOnce(); }

TEMailSender::~TEMailSender() {
  {
    // Under the lock so Run and Progress see the flag. Run stops before its next message, and
    // Progress aborts a transfer in progress.
    std::lock_guard lock(FLock);
    FStopping = true;
  }
  // After the join no other thread touches FeMails, so the loop below reads it without the lock.
  if (FThread.joinable()) FThread.join();
  // Nothing goes without a word: what is still queued is named in the log.
  for (const TQueued& item : FeMails) {
    LogErrorText(kMainLog, "TEMailSender: not sent at the end, the e-mail \"" + item.Message.Subject + "\"");
  }
}

void TEMailSender::SetLogin(const TEMailServerLogin& login) {
  FeMailSender = login.EMailSender();
  std::lock_guard lock(FLock);
  // Queue hands a copy of FLogin to each new run, so a running run keeps the login it started
  // with.
  FLogin = login;
}

void TEMailSender::Send(TEMailMessage message) { Queue(std::move(message)); }

uint64_t TEMailSender::Queue(TEMailMessage message) {
  std::lock_guard lock(FLock);
  if (FeMails.size() >= kMaxQueuedEMails) {
    LogWarning(kMainLog, "TEMailSender: queue full, dropped the e-mail \"" + FeMails.front().Message.Subject + "\"");
    // A message dropped here counts as done, which releases a SendAndWait waiting on it.
    FDoneThrough = std::max(FDoneThrough, FeMails.front().Sequence);
    FeMails.pop_front();
  }
  const uint64_t sequence = FNextSequence++;
  FeMails.push_back({sequence, std::move(message)});
  FStatus = TEMailStatus::esSending;
  FSendError.clear();
  // FStopping keeps the destructor's join from racing a newly started thread.
  if (!FRunning && !FStopping) {
    // A finished run has nothing left to do but return; joining it is quick.
    if (FThread.joinable()) FThread.join();
    FRunning = true;
    FThread = std::thread(&TEMailSender::Run, this, FLogin);
  }
  return sequence;
}

std::string TEMailSender::SendAndWait(TEMailMessage message) {
  std::unique_lock lock(FLock);
  // Taken before queuing, so SendAndWait can tell a run that ended with an error after this call
  // from earlier runs.
  const uint64_t runsEnded = FRunsEnded;
  lock.unlock();
  const uint64_t sequence = Queue(std::move(message));
  lock.lock();
  std::string result;
  const bool done = FChanged.wait_for(lock, std::chrono::milliseconds(FTimeouts.SendAndWaitMs), [&] {
    // Finished when this message is done and the run is over, or when a later run ended with an
    // error and left the message queued.
    return (FDoneThrough >= sequence && !FRunning) || (FRunsEnded > runsEnded && !FRunError.empty());
  });
  if (!done) {
    result = kSendAndWaitTimeout;
  } else if (FDoneThrough >= sequence) {
    // Only a message refused for good carries an error here; every other done message yields "".
    if (FDroppedSequence == sequence) result = FDroppedError;
  } else {
    result = FRunError;
  }
  lock.unlock();
  if (!result.empty()) LogErrorText(kMainLog, "TEMailSender.SendAndWait failed: " + result);
  return result;
}

size_t TEMailSender::WaitIdle(int64_t ms) {
  std::unique_lock lock(FLock);
  FChanged.wait_for(lock, std::chrono::milliseconds(ms), [&] { return !FRunning; });
  return FeMails.size();
}

TEMailStatus TEMailSender::GetStatus() {
  std::lock_guard lock(FLock);
  // The outcome of a run is turned into a status lazily, on the first call after the run ended.
  if (FStatus == TEMailStatus::esSending && !FRunning) {
    FSendError = FRunError;
    FStatus = FRunError.empty() ? TEMailStatus::esReady : TEMailStatus::esSendFailed;
  }
  return FStatus;
}

std::string TEMailSender::SendError() {
  GetStatus();
  std::lock_guard lock(FLock);
  return FSendError;
}

size_t TEMailSender::QueuedCount() {
  std::lock_guard lock(FLock);
  return FeMails.size();
}

void TEMailSender::Run(std::optional<TEMailServerLogin> login) {
  using THandle = std::unique_ptr<CURL, void (*)(CURL*)>;
  THandle handle(nullptr, curl_easy_cleanup);
  std::string error;
  std::unique_lock lock(FLock);
  for (;;) {
    // The first error ends the run; the failed message is already back at the head of the queue.
    if (FStopping || !error.empty()) break;
    if (FeMails.empty()) {
      // An empty queue with no open handle ends the run while still holding the lock, so Queue,
      // which checks FRunning under the same lock, starts a new run for anything queued
      // afterwards.
      if (!handle) break;
      // Disconnect outside the lock, then look again: a message queued
      // meanwhile is this run's to send.
      lock.unlock();
      handle.reset();
      lock.lock();
      continue;
    }
    // The message leaves the queue while it is sent outside the lock, so Queue and the status
    // calls never wait on a transfer.
    TQueued item = std::move(FeMails.front());
    FeMails.pop_front();
    lock.unlock();
    bool permanent = false;
    // Without a login the first message fails, is put back and ends the run.
    if (!login) {
      error = std::string(kSendFailedPrefix) + std::string(kLoginSettingsError);
    } else {
      if (!handle) handle.reset(curl_easy_init());
      error = handle ? SendOne(handle.get(), *login, item.Message, permanent)
                     : std::string(kSendFailedPrefix) + "no SMTP client";
    }
    if (!error.empty()) LogErrorText(kMainLog, "TEMailThread.Execute " + error);
    lock.lock();
    // A failure that is not permanent goes back to the front, keeping the order of sending.
    if (error.empty() || permanent) {
      FDoneThrough = std::max(FDoneThrough, item.Sequence);
      if (permanent) {
        LogErrorText(kMainLog, "TEMailThread.Execute dropped the e-mail \"" + item.Message.Subject + "\"");
        FDroppedSequence = item.Sequence;
        FDroppedError = error;
      }
    } else {
      FeMails.push_front(std::move(item));
    }
    FChanged.notify_all();
  }
  if (handle) {
    lock.unlock();
    handle.reset();
    lock.lock();
  }
  FRunError = error;
  ++FRunsEnded;
  FRunning = false;
  FChanged.notify_all();
}

// Returning non-zero makes libcurl abort the transfer. It takes FLock, so it relies on Run having
// released the lock during SendOne.
int TEMailSender::Progress(void* self, int64_t, int64_t, int64_t, int64_t) {
  auto* sender = static_cast<TEMailSender*>(self);
  std::lock_guard lock(sender->FLock);
  return sender->FStopping ? 1 : 0;
}

std::string TEMailSender::SendOne(void* handle, const TEMailServerLogin& login, const TEMailMessage& message,
                                  bool& permanent) {
  CURL* curl = static_cast<CURL*>(handle);
  const std::string url = "smtp://" + login.Host() + ":" + std::to_string(login.Port());
  const std::string text = ComposeEMailText(message, std::chrono::system_clock::now(), NewMessageId(message.Sender));
  const std::string mailFrom = "<" + message.Sender + ">";
  std::unique_ptr<curl_slist, void (*)(curl_slist*)> recipients(nullptr, curl_slist_free_all);
  for (const std::string& address : message.Recipients) {
    recipients.reset(curl_slist_append(recipients.release(), ("<" + address + ">").c_str()));
  }
  TUpload upload{text};
  // Zeroed so that the check after the transfer can tell whether libcurl wrote a message.
  char errorBuffer[CURL_ERROR_SIZE] = {};
  const std::string user = login.User();
  const std::string password = login.GetPassword();

  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_TRY));
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(FTimeouts.ConnectMs));
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(FTimeouts.MessageMs));
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorBuffer);
  curl_easy_setopt(curl, CURLOPT_MAIL_FROM, mailFrom.c_str());
  curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, recipients.get());
  curl_easy_setopt(curl, CURLOPT_READFUNCTION, ReadPayload);
  curl_easy_setopt(curl, CURLOPT_READDATA, &upload);
  curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
  // The transfer callback below is only called with progress enabled.
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, Progress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, this);
  if (login.UsesAuth()) {
    curl_easy_setopt(curl, CURLOPT_USERNAME, user.c_str());
    curl_easy_setopt(curl, CURLOPT_PASSWORD, password.c_str());
  } else {
    // The handle is reused for every message of a run, so credentials are cleared explicitly
    // rather than left from an earlier setting.
    curl_easy_setopt(curl, CURLOPT_USERNAME, nullptr);
    curl_easy_setopt(curl, CURLOPT_PASSWORD, nullptr);
  }

  const CURLcode result = curl_easy_perform(curl);
  // The options point into this frame; none may outlive it.
  curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, nullptr);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
  if (result == CURLE_OK) return "";

  // The code of the server's last reply, which decides whether the failure is permanent.
  long response = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response);
  // A refused mailbox or message will be refused again; a refused login
  // (530, 535) or a failed connection may pass on the next run.
  permanent = response >= 550 && response <= 554;
  std::string detail = errorBuffer[0] != '\0' ? errorBuffer : curl_easy_strerror(result);
  return std::string(kSendFailedPrefix) + detail;
}

}  // namespace orb
