#pragma once
// A network counter without hardware: it answers the management requests on
// its port (1024 unless told otherwise), connects back to the data link that
// a registration names and streams the simulated counter's reports, obeying
// rate, mode and channel commands. Faults on request: the data link closes
// after a while, or falls silent without closing; tests may script the
// answer to each kind of request.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "devices/network/ManagementRequests.h"
#include "devices/network/NetworkCounterStream.h"
#include "platform/TcpClient.h"
#include "platform/TcpServer.h"
#include "platform/WorkerThread.h"
#include "protocol/QM_Commands.h"

namespace orb {

struct TNetworkCounterOptions {
  uint32_t Address = 0x7F000001;
  uint16_t Port = kManagementPort;
  bool Esp = false;
  int64_t DropAfterMs = 0;    // 0: never; counted from each connect-back
  int64_t SilentAfterMs = 0;  // 0: never
  bool Paced = true;          // false: reports only through SendNow (tests)
  int Channels = 4;           // until a channel command sets them
};

// A scripted reply that closes the request connection without an answer.
inline constexpr std::string_view kCloseWithoutAnswer = "<close>";

class TNetworkCounterSimulator final : private ITcpConnectionHandler {
 public:
  explicit TNetworkCounterSimulator(TNetworkCounterOptions options);
  ~TNetworkCounterSimulator() override;

  TSocketResult Start();
  void Stop();
  uint16_t Port() const { return FServer.Port(); }

  // The reply to every following request of `kind` ("CONNECT", "DISCONN",
  // "TRYBABY", "CMD"), CR LF included; empty restores the counter's own.
  void SetReply(const std::string& kind, std::string reply);
  int Requests(const std::string& kind) const;
  bool DataLinkConnected() const { return FLinkConnected.load(); }
  // Closes the data link now, as a counter that drops it would.
  void DropDataLink();
  // Stops sending without closing the data link.
  void SetSilent(bool silent) { FSilent = silent; }
  // Sends `reports` reports at once instead of waiting for their time.
  void SendNow(int reports);
  // A command's answer on the data link goes out before the request's own
  // "ok" (a counter may send them in either order; by default they race).
  void SetAnswerFirst(bool first) { FAnswerFirst = first; }
  // Where the lines of the simulator's own log go (the console for orb-cli).
  void SetLog(std::function<void(const std::string&)> log) { FLog = std::move(log); }

 private:
  void OnConnect(TTcpConnection&) override {}
  void OnData(TTcpConnection& connection, std::span<const uint8_t> bytes) override;
  void OnDisconnect(TTcpConnection& connection, const TSocketResult&) override;
  // The answer to one whole request; empty while more bytes are needed.
  std::string Answer(std::string& pending, bool& complete);
  std::string Command(std::string_view command);
  void Stream(std::stop_token stop);
  void Note(const std::string& line);

  const TNetworkCounterOptions FOptions;
  TTcpServer FServer;

  mutable std::mutex FLock;  // lock rank 25: guards everything below up to FLinkConnected
  std::condition_variable FWake;
  std::map<TTcpConnection*, std::string> FPending;
  std::map<std::string, std::string> FReplies;
  std::map<std::string, int> FRequestCounts;
  TNetworkCounterStream FStream;
  TQM_CommandInterpreter FCommands{-1};
  TDataLinkAddress FTarget;
  bool FConnectWanted = false;
  bool FDropWanted = false;
  std::string FAnswers;  // blocks that answer commands, sent next round
  bool FAnswersInFlight = false;  // taken from FAnswers, not yet written
  int FSendNow = 0;
  std::atomic<bool> FLinkConnected{false};
  std::atomic<bool> FSilent{false};
  std::atomic<bool> FAnswerFirst{false};

  std::function<void(const std::string&)> FLog;
  TWorkerThread FStreamer;  // last: joined before the rest goes
};

}  // namespace orb
