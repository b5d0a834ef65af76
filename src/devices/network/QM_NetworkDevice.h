#pragma once
// A counter on the local network. Requests go over short management
// connections to the counter's port 1024 (register, unregister, liveness
// test, command); the counter streams its data back over a connection to our
// own TCP server (the data link), whose thread feeds the stream decoder.
//
// Threads: the data link's connection thread only decodes into the buffers
// and records a lost link; stopping the server, recovery and reconnects run
// on the report thread (CheckDeviceClosed), commands on the caller's thread.
// The liveness test runs on a one-shot thread the device owns and joins.
#include <atomic>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "debuglog/TCPThread.h"
#include "devices/QM_BaseDevice.h"
#include "devices/network/ManagementRequests.h"
#include "devices/network/DeviceStreamSink.h"
#include "devices/network/NetworkStreamDecoder.h"
#include "platform/Pinger.h"
#include "platform/TcpClient.h"
#include "platform/TcpServer.h"

namespace orb {

struct TNetworkDeviceOptions {
  uint16_t ManagementPort = kManagementPort;
  uint16_t ServerPort = 0;     // 0: the system chooses
  IPinger* Pinger = nullptr;   // null: ICMP echo of the system
  // The pauses between request rounds and before reopening a reset counter;
  // empty: the thread sleeps. Tests pass one that notes them.
  std::function<void(int ms)> Pause = {};
};

class TQM_NetworkDevice final : public TQM_BaseDevice,
                                private ITcpConnectionHandler,
                                private TDeviceStreamSink {
 public:
  static constexpr int kPingTimeoutMs = 1500;
  // Not given by the counters; long enough for a busy network, short
  // enough that a dead counter does not stall the opening thread.
  static constexpr int kConnectTimeoutMs = 3000;
  static constexpr int kDataLinkWaitMs = 1000;
  static constexpr int kDataLinkGoneWaitMs = 200;
  static constexpr int64_t kDataTimeoutMs = 10'000;
  // The data link's read time-out: after a reset command, silence this long is the reset.
  static constexpr int64_t kDataLinkReadTimeoutMs = 1000;
  static constexpr int64_t kReconnectAfterMs = 86'400'000;
  static constexpr int kRequestRounds = 4;
  static constexpr int kPeerWaitMs = 1000;
  // Flash reads of the serial number per connection before it stays unknown.
  static constexpr int kFlashReadTries = 3;

  TQM_NetworkDevice(int logId, std::string host, uint32_t address, IClock& clock = SystemClock(),
                    std::shared_ptr<TEvent> receiveEvent = nullptr, TNetworkDeviceOptions options = {});
  ~TQM_NetworkDevice() override;

  TQM_Result OpenPort(std::string& message) override;
  void ClosePort() override;
  TQM_Result DeviceWrite(std::string_view bytes) override;
  // Also drives the flash read of a ColdFire counter whose serial number is
  // not known yet (report thread: the decoders peek at every report).
  bool PeekData(std::span<uint8_t> out) override;
  bool CheckDeviceClosed() override;
  std::string ToString() const override;
  std::string DeviceHost() const override { return FHost; }
  std::string DeviceIP() const override;
  // The address the counter's data link reaches this program at.
  std::string OwnAddressText() const override;

  uint16_t ServerPort() const { return FServerPort.load(); }
  bool ServerIsRunning() const;
  bool DataLinkConnected() const;
  // The liveness test of a data stop is still waiting for its answer.
  bool LivenessTestRunning() const { return FTryThread && !FTryThread->Finished(); }
  // The hard-feature request of an ESP counter is still waiting for its answer.
  bool HardFeatureRequestRunning() const { return FExtraThread && !FExtraThread->Finished(); }
  bool IgnoringData() const { return FDecoder.IgnoringUntilInterrupted(); }
  // Tools mode: registration without repeats, login with `password`.
  void SetToolsMode(bool tools, std::string password = {});
  // The socket error as the user reads it.
  static std::string SocketErrorText(const TSocketResult& result);

 private:
  enum class TOpenKind { Fresh, Recovery, Daily };
  enum class TTryState { Cleared, Running, Finished };
  struct TReply {
    TQM_Result code = QM_No_Err;
    TSocketResult read;
    std::string answer;
  };

  TQM_Result Open(std::string& message, TOpenKind kind);
  bool Reachable(std::string& reason);
  TQM_Result StartServer();
  // Unregisters first unless the counter is known to be unreachable.
  void StopServer(bool unregister = true);
  TQM_Result StartData();
  TQM_Result StopData();
  // One request on its own connection; code QM_Err_ConnectFailed (with the
  // socket text set as error) when the counter cannot be reached.
  TReply Request(TTcpClient& client, std::string_view bytes);
  TQM_Result SendServerCmd(std::string_view command);
  bool WaitDataLink(bool connected, int timeoutMs);
  // Waits until the first bytes of the data link told the kind of counter.
  bool WaitPeer(int timeoutMs);
  void ShutdownDataLink();
  bool Login();
  // Data-flow watch and its recovery (report thread).
  bool WatchDataFlow();
  void RecoverFromTCPError();
  void ConnectionLost();
  void StartLivenessTest();
  TQM_Result TestDataConnected();
  // ESP counters: the hard features, asked on a one-shot thread.
  void StartReadHardFeature();
  bool ReadHardFeature();
  void ContinueFlashRead();
  TDataLinkAddress LinkAddress(uint16_t port) const { return {FServerIP.load(), port}; }
  std::string Target() const;
  void PauseMs(int ms) const;

  // ITcpConnectionHandler (data-link threads)
  void OnConnect(TTcpConnection& connection) override;
  void OnData(TTcpConnection& connection, std::span<const uint8_t> bytes) override;
  void OnDisconnect(TTcpConnection& connection, const TSocketResult& reason) override;

  // Stream sink (data-link thread); the rest is TDeviceStreamSink's.
  void WriteData(std::span<const uint8_t> bytes) override;
  void PeerDetected(TQM_PeerType peer) override;
  void DataArrived() override;
  void UserIdChanged(uint8_t userId) override;
  void PendingAmount(uint32_t amount) override { FPendingAmount = amount; }
  uint8_t LastCommandByte() const override { return FLastCommandByte.load(); }
  void Log(std::string_view line) override;
  using TQM_BaseDevice::LowLevelLog;
  // The stream log is the source's next log channel.
  bool StreamLogEnabled() const override;
  void StreamLog(std::string_view line) override;

  const std::string FHost;
  const uint32_t FAddress;
  const uint16_t FManagementPort;
  const std::function<void(int)> FPause;
  std::unique_ptr<IPinger> FOwnPinger;
  IPinger& FPinger;

  std::atomic<uint32_t> FServerIP{0};
  std::atomic<uint16_t> FServerPort;
  std::unique_ptr<TTcpServer> FServer;  // report or main thread only
  std::atomic<bool> FServerRunning{false};  // for readers on other threads

  mutable std::mutex FLinkLock;  // lock rank 23, leaf: guards FDataLink
  std::condition_variable FLinkChanged;
  TTcpConnection* FDataLink = nullptr;
  std::atomic<bool> FDisconnectRequested{false};
  std::atomic<bool> FLinkLost{false};

  std::atomic<bool> FDisconnectOwed{false};
  std::string FDisconnectString;  // a missing unregistration to send again
  std::atomic<uint8_t> FAssignedUser{255};
  uint8_t FOldUserId = 255;
  std::atomic<bool> FFirstCommand{false};
  std::atomic<bool> FPeerSeen{false};  // set under FLinkLock for WaitPeer
  // An ESP counter was recognised: its hard features are asked on the
  // opening or the report thread, never on the data link's.
  std::atomic<bool> FHardFeatureWanted{false};
  std::atomic<bool> FPingNeeded{false};
  std::atomic<bool> FResetCmdSent{false};
  std::atomic<uint8_t> FLastCommandByte{0};
  std::atomic<uint32_t> FPendingAmount{0};

  bool FToolsMode = false;
  std::string FPassword;

  static constexpr int64_t kNotWatched = INT64_MIN;
  std::atomic<int64_t> FLastDataMs{kNotWatched};  // steady clock
  int64_t FOpenMs = 0;
  std::atomic<uint8_t> FErrorFlags{0};
  std::atomic<int> FNoAnswerCounter{0};

  TTcpClient FTryClient;
  TTryState FTryState = TTryState::Cleared;
  TQM_Result FTryCode = QM_No_Err;
  std::string FTryMessage;
  std::unique_ptr<TTCPThread> FTryThread;

  TTcpClient FExtraClient;
  std::unique_ptr<TTCPThread> FExtraThread;

  std::atomic<int> FFlashReadTries{0};  // reset by each open, counted by the report thread

  TNetworkStreamDecoder FDecoder{*this};
};

}  // namespace orb
