#pragma once
// The SMTP peers of the mail tests, both on loopback: the aiosmtpd sink as
// a child process, and a scripted fake server for the failures a real one
// does not show on demand.

#include <sys/types.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/TempFolder.h"

namespace orb::test {

// A loopback port that was free a moment ago.
int FreeLoopbackPort();

class TSmtpSink {
 public:
  // With a user, AUTH with exactly that user and password is required.
  explicit TSmtpSink(const std::string& user = "", const std::string& password = "");
  ~TSmtpSink();  // terminates the process by its id and reaps it
  TSmtpSink(const TSmtpSink&) = delete;
  TSmtpSink& operator=(const TSmtpSink&) = delete;

  int Port() const { return FPort; }
  // The received messages in order, envelope lines first.
  std::vector<std::string> Received() const;

 private:
  void Stop();

  TTempFolder FFolder;
  int FPort = 0;
  pid_t FPid = -1;
  int FInput = -1;
};

// Answers EHLO and MAIL with 250, RCPT with `RcptReply`; on DATA it closes
// the connection when `DropOnData`, else takes the message and answers
// `DataReply`.
class TFakeSmtpServer {
 public:
  TFakeSmtpServer(std::string RcptReply, bool DropOnData, std::string DataReply = "250 OK");
  ~TFakeSmtpServer();
  TFakeSmtpServer(const TFakeSmtpServer&) = delete;
  TFakeSmtpServer& operator=(const TFakeSmtpServer&) = delete;

  int Port() const { return FPort; }

 private:
  void Serve();
  void Converse(int connection);

  const std::string FRcptReply;
  const bool FDropOnData;
  const std::string FDataReply;
  int FListener = -1;
  int FPort = 0;
  std::atomic<bool> FStopping{false};
  std::thread FThread;
};

}  // namespace orb::test
