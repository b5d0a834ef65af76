#pragma once
// Queues e-mails and sends them over SMTP (libcurl) on a thread of its own.
// A sending run connects once, sends every queued message and ends; the next
// Send starts the next run. The run decides to end under the queue lock, so a
// message queued at that moment is never left behind. A message that fails
// for a reason of the connection or the account stays at the head of the
// queue for the next run; one the server refuses for good is dropped and
// logged. Connections upgrade with STARTTLS whenever the server offers it.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "notify/EMailMessage.h"
#include "settings/EMailServerLogin.h"

namespace orb {

enum class TEMailStatus { esIdle, esSending, esReady, esSendFailed };

struct TSmtpTimeouts {
  int64_t ConnectMs = 15000;
  int64_t MessageMs = 60000;   // one message from MAIL FROM to the end of DATA
  int64_t SendAndWaitMs = 120000;
};

inline constexpr std::string_view kSendFailedPrefix = "send eMail failed: ";
inline constexpr std::string_view kSendAndWaitTimeout = "2 Minutes Timeout";
inline constexpr size_t kMaxQueuedEMails = 500;

class TEMailSender final : public IEMailQueue {
 public:
  explicit TEMailSender(TSmtpTimeouts timeouts = {});
  // Aborts a transfer in progress, joins the thread and logs every message
  // still queued.
  ~TEMailSender() override;
  TEMailSender(const TEMailSender&) = delete;
  TEMailSender& operator=(const TEMailSender&) = delete;

  // Takes effect with the next sending run.
  void SetLogin(const TEMailServerLogin& login);
  const std::string& EMailSender() const { return FeMailSender; }

  // Queues the message (dropping the oldest one beyond kMaxQueuedEMails) and
  // starts a sending run unless one is going on.
  void Send(TEMailMessage message) override;
  // Send, then wait for the run to end: "" when the server took this
  // message, else the error that kept it from going out, or
  // kSendAndWaitTimeout.
  std::string SendAndWait(TEMailMessage message);

  // Waits up to `ms` for the sending run to end; the messages still queued
  // (those of a failed run).
  size_t WaitIdle(int64_t ms);

  TEMailStatus GetStatus();
  std::string SendError();
  size_t QueuedCount();

 private:
  struct TQueued {
    uint64_t Sequence;
    TEMailMessage Message;
  };

  uint64_t Queue(TEMailMessage message);
  void Run(std::optional<TEMailServerLogin> login);
  // "" on success; `permanent` tells a refusal of this message from a
  // failure of the connection or the account.
  std::string SendOne(void* handle, const TEMailServerLogin& login, const TEMailMessage& message,
                      bool& permanent);
  static int Progress(void* self, int64_t, int64_t, int64_t, int64_t);

  const TSmtpTimeouts FTimeouts;
  std::string FeMailSender = std::string(kDefaultEMailSender);

  std::mutex FLock;  // lock rank 26
  std::condition_variable FChanged;
  std::optional<TEMailServerLogin> FLogin;
  std::deque<TQueued> FeMails;
  uint64_t FNextSequence = 1;
  uint64_t FDoneThrough = 0;  // every message up to this one has left the queue for good
  uint64_t FDroppedSequence = 0;
  std::string FDroppedError;
  uint64_t FRunsEnded = 0;
  std::string FRunError;      // of the run that ended last
  bool FRunning = false;
  bool FStopping = false;
  TEMailStatus FStatus = TEMailStatus::esIdle;
  std::string FSendError;
  std::thread FThread;
};

}  // namespace orb
