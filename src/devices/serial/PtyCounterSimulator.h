#pragma once
// A counter behind a pseudo-terminal: the slave end stands where a serial
// or USB-CDC port would be, and the counter speaks one of three protocols
// on the master end with the simulated counter's data:
//
// - serial: ColdFire frames with the byte-wise handshake (acknowledge with
//   the frame's end byte, ask again with end byte - 1, poll with 0xBC,
//   commands byte by byte in place of an acknowledgement, each echoed);
// - esp: ESP blocks with buffer addresses and checksums; it answers 0xBE,
//   the hard-feature request, the resumption from an address and the stop;
// - cdc: ColdFire CDC blocks (32-byte headers) as a USB counter sends them.
//
// The counter starts sending when a user registers (0xBE) and stops on the
// stop command. Faults on request: a cable pull (the master closes; Replug
// puts a new terminal behind the same link), silence, a corrupt block.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "devices/network/NetworkCounterStream.h"
#include "platform/CancelEvent.h"
#include "platform/TtyPort.h"
#include "platform/WorkerThread.h"
#include "protocol/QM_Commands.h"

namespace orb {

enum class TPtyProtocol : uint8_t { kSerial, kCdc, kEsp };

struct TPtyCounterOptions {
  TPtyProtocol Protocol = TPtyProtocol::kSerial;
  std::string Link;     // a symlink that names the port; empty: none
  int Channels = 4;
  int RateIndex = 9;    // 1 s; 6 is 100 ms
  bool Paced = true;    // false: reports only through SendNow (tests)
  bool Silent = false;  // never sends anything
  // cdc: users the counter serves at once (1 to 4); more than one is
  // announced in every block.
  int Users = 1;
};

class TPtyCounterSimulator {
 public:
  // Sent blocks an ESP counter keeps for a resumption.
  static constexpr size_t kResumeHistory = 1024;

  explicit TPtyCounterSimulator(TPtyCounterOptions options);
  ~TPtyCounterSimulator();
  TPtyCounterSimulator(const TPtyCounterSimulator&) = delete;
  TPtyCounterSimulator& operator=(const TPtyCounterSimulator&) = delete;

  // 0 or errno.
  int Start();
  void Stop();
  // The port's path (the slave end) and the link, when one was asked for.
  std::string PortPath() const;

  // The cable is pulled: the master closes and the port's users lose it.
  void Unplug();
  // A new terminal behind the same link; 0 or errno.
  int Replug();
  void SetSilent(bool silent);
  // The next measurement block goes out with a wrong checksum (ESP) or
  // check byte (serial); the kept copy stays good.
  void CorruptNext();
  // Sends `reports` reports at once instead of waiting for their time.
  void SendNow(int reports);

  // What the port's user sent so far, and the counters of what happened.
  std::string Received() const;
  int Registrations() const { return FRegistrations.load(); }
  int Resumptions() const { return FResumptions.load(); }
  int FramesSent() const { return FFramesSent.load(); }
  // cdc: the users whose streams run.
  std::vector<int> ActiveUsers() const;
  // cdc: user `user` streams as if a program that is gone had registered it.
  void StartUser(int user);
  bool Streaming() const { return FStreaming.load(); }

  void SetLog(std::function<void(const std::string&)> log) { FLog = std::move(log); }

 private:
  void Run(std::stop_token stop);
  void Wake();
  // Bytes from the port's user.
  void Input(std::string_view bytes);
  void SerialByte(uint8_t value);
  // Takes whole commands off FCommandBytes (ESP and CDC).
  void StreamCommands();
  // The length of the command FCommandBytes begins with; 0 while more bytes
  // are needed, npos when it is none.
  size_t CommandLength() const;
  void Command(std::string_view command);
  // The commands of a CDC counter's users; false for the others.
  bool CdcCommand(std::string_view command);
  void Register();
  void Produce(int reports);
  void QueueESP(std::string blocks);
  // Paced ESP blocks spread over the next interval.
  void ScheduleESP(const std::string& blocks);
  void ReleaseDue(int64_t now);
  void Flush();
  void SendFrame();
  void Note(const std::string& line);

  const TPtyCounterOptions FOptions;

  mutable std::mutex FLock;  // lock rank 46: guards everything below up to FReceived
  std::condition_variable FDone;
  TPseudoTerminal FPty;
  bool FUnplugWanted = false;
  bool FReplugWanted = false;
  int FReplugResult = 0;
  int FSendNow = 0;
  bool FCorruptNext = false;
  std::string FReceived;

  // The worker's own state.
  TCancelEvent FWake;  // wakes the worker's poll
  TNetworkCounterStream FStream;
  // cdc: one stream per user (index user - 1), whether it runs, and the
  // user the commands are for.
  std::vector<std::unique_ptr<TNetworkCounterStream>> FUserStreams;
  std::vector<bool> FUserActive;
  int FCommandUser = 1;
  TQM_CommandInterpreter FCommands{-1};
  std::string FOut;                      // bytes waiting for the master
  std::deque<std::string> FFrames;       // serial: reports waiting for their frame
  std::optional<std::string> FOutstanding;  // serial: the frame not yet acknowledged
  int64_t FOutstandingSince = 0;
  uint8_t FEnd = 0xBF;
  std::string FEcho;                     // serial: command bytes echoed so far
  std::string FCommandBytes;             // esp, cdc: command bytes not yet whole
  uint32_t FAddress = 0;                 // esp: the next block's buffer address
  std::deque<std::pair<uint32_t, std::string>> FHistory;  // esp: sent blocks
  // esp: blocks of a paced interval, each sent at its time (time stamps
  // come every 100 ms, not all at the end of the interval).
  std::deque<std::pair<int64_t, std::string>> FDue;
  int64_t FNextReportAt = 0;

  std::atomic<bool> FStreaming{false};
  std::atomic<bool> FSilent{false};
  std::atomic<int> FRegistrations{0};
  std::atomic<int> FResumptions{0};
  std::atomic<int> FFramesSent{0};

  std::function<void(const std::string&)> FLog;
  TWorkerThread FWorker;  // last: joined before the rest goes
};

}  // namespace orb
