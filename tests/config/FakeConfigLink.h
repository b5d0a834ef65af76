/*
 * Provides the doubles the config tests share: a clock whose waits jump ahead, a counter link that
 * answers service commands from stored values, and a sink that collects messages and the outcome.
 * SendCommand records each command and, for a read request, queues the matching answer.
 * ReadServiceData and ReadServiceString then hand out the queued answers in order, subject to the
 * fault switches. The config thread calls these objects from its own thread while the test reads
 * them afterwards, so their shared state sits behind a mutex or in atomics.
 */
#pragma once
// A counter written in the test: answers the configuration commands from a
// stored record, records what was written and can delay, fail or garble its
// answers. ConfigJumpClock lets every wait end at its deadline at once, so
// the thread's time-outs take no real time.

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "config/ConfigLink.h"
#include "config/ConfigThread.h"
#include "config/FlashVariables.h"
#include "platform/Clock.h"

namespace orb::test {

class TJumpClock final : public IClock {
 public:
  int64_t MonotonicMs() const override { return FMs.load(); }
  TDateTime NowUtc() const override { return DateTimeFromUnixMs(FMs.load()); }
  TDateTime NowLocal() const override { return NowUtc(); }
  // Checks ready, gives another thread 10 microseconds to notify, then moves the time forward to
  // the deadline and checks ready once more. A wait until 100 ms, started at time 0, leaves the
  // clock at 100.
  bool WaitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, int64_t deadlineMs,
                 const std::function<bool()>& ready) const override {
    if (ready()) return true;
    cv.wait_for(lock, std::chrono::microseconds(10));
    if (ready()) return true;
    int64_t now = FMs.load();
    // compare_exchange_weak reloads now when it fails. The loop stops once now reaches the
    // deadline, so concurrent waiters only ever move the time forward, never back.
    while (now < deadlineMs && !FMs.compare_exchange_weak(now, deadlineMs)) {
    }
    return ready();
  }

 private:
  // Mutable, so the const wait methods can advance it.
  mutable std::atomic<int64_t> FMs{0};
};

class TFakeConfigLink final : public IConfigLink {
 public:
  // What the counter holds.
  std::string ColdFireBlock;
  std::map<int, uint32_t> Integers;
  std::map<int, std::string> Strings;
  std::string UserBlock;

  // Faults.
  int FailSendAt = -1;           // the n-th send (0-based) is refused
  // FPolls is reset after each answer, so this count applies afresh to every answer.
  int SilentPolls = 0;           // reads that find nothing before each answer
  bool Silent = false;           // never answers
  bool ReadFails = false;        // reads return an error
  int WrongLength = 0;           // answers this many bytes longer
  int PendingStuck = -1;         // pending count that never drains (-1: drains at once)
  int InterruptAfter = -1;       // TransferInterrupted after this many polls (-1: never)
  bool OpenFails = false;
  std::function<void()> OnClose;

  // Records the requested mode even when the open fails, so a test can still check that mode after
  // an open error.
  bool Open(bool contextTool, std::string& error) override {
    std::lock_guard lock(FLock);
    OpenedContextTool = contextTool;
    ++Opens;
    if (OpenFails) error = "port busy";
    return !OpenFails;
  }
  bool ContextToolActive() const override { return true; }
  void Close() override {
    {
      std::lock_guard lock(FLock);
      ++Closes;
    }
    // The callback runs after the lock is released, so it can call back into the link without
    // blocking on FLock.
    if (OnClose) OnClose();
  }
  bool SendCommand(const std::string& command, std::string& error) override {
    std::lock_guard lock(FLock);
    // The refused command is also added to Sent, so only this one send fails: later sends find
    // Sent larger and go through. A refused command is not answered.
    if (static_cast<int>(Sent.size()) == FailSendAt) {
      error = "refused";
      Sent.push_back("!" + command);
      return false;
    }
    Sent.push_back(command);
    Answer(command);
    return true;
  }
  // Returns -1 with the error text in data, 0 when no answer is ready, and otherwise the whole
  // next answer. count is ignored, so an answer padded by WrongLength arrives at its padded size.
  int ReadServiceData(size_t count, std::string& data) override {
    std::lock_guard lock(FLock);
    if (ReadFails) {
      data = "read failed";
      return -1;
    }
    // Each empty read counts toward SilentPolls. With SilentPolls 2, the answer comes on the third
    // read.
    if (FAnswers.empty() || FPolls++ < SilentPolls) return 0;
    FPolls = 0;
    data = FAnswers.front();
    FAnswers.pop_front();
    (void)count;
    return static_cast<int>(data.size());
  }
  int ReadServiceString(std::string& text) override {
    std::lock_guard lock(FLock);
    // Returns 0 only when reads fail. An empty queue still returns 1 and leaves text unchanged.
    if (ReadFails) return 0;
    if (FAnswers.empty()) return 1;
    text = FAnswers.front();
    FAnswers.pop_front();
    return 1;
  }
  int PendingCommands() override { return PendingStuck < 0 ? 0 : PendingStuck; }
  void SetFirmwareVersion(int firmware) override { Firmware = firmware; }
  // With InterruptAfter 3, successive calls give false, false, false, then true.
  bool TransferInterrupted() override { return InterruptAfter >= 0 && FInterruptPolls++ >= InterruptAfter; }
  std::string TcpAddressText() override { return "10.0.0.2:9999"; }

  std::vector<std::string> SentCommands() {
    std::lock_guard lock(FLock);
    return Sent;
  }

  std::atomic<int> Opens{0}, Closes{0}, Firmware{0};
  std::atomic<bool> OpenedContextTool{false};

 private:
  // Silent drops every answer. WrongLength appends zero bytes after the real data.
  void Push(std::string answer) {
    if (Silent) return;
    if (WrongLength > 0) answer += std::string(static_cast<size_t>(WrongLength), '\0');
    FAnswers.push_back(std::move(answer));
  }
  void Answer(const std::string& c) {
    // Only commands that begin with 0x85 are answered. Writes, resets and logins queue nothing.
    if (c.size() < 2 || static_cast<uint8_t>(c[0]) != 0x85) return;
    if (c[1] == '\x40' && c.size() == 7) {
      // Byte 6 is the requested length, so ReadColdFireBlockCommand(80) yields the first 80 bytes
      // of the block.
      Push(ColdFireBlock.substr(0, static_cast<uint8_t>(c[6])));
    } else if (c[1] == 'B') {
      Push(UserBlock);
    } else if (c[1] == 'E' && c.size() == 4 && c[2] == 'i') {
      // An unknown index answers 0. The value is queued least significant byte first, so
      // 0x0500000A becomes 0A 00 00 05.
      const uint32_t v = Integers.count(c[3]) ? Integers[c[3]] : 0;
      Push(std::string{static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                       static_cast<char>(v >> 24)});
    } else if (c[1] == 'E' && c.size() == 4 && c[2] == 's') {
      // An unknown index inserts an empty string and answers with it.
      Push(Strings[c[3]]);
    }
  }

  std::mutex FLock;
  std::vector<std::string> Sent;
  std::deque<std::string> FAnswers;
  int FPolls = 0;
  std::atomic<int> FInterruptPolls{0};
};

// Collects what the thread hands over.
class TRecordingSink final : public IConfigSink {
 public:
  void ConfigMessage(const std::string& text) override {
    std::lock_guard lock(FLock);
    FMessages.push_back(text);
  }
  void ConfigProgress(TProgressKind kind, int value) override {
    // Only the maximum is kept; other progress kinds are dropped.
    if (kind == TProgressKind::Maximum) Maximum = value;
  }
  void ConfigFinished(const TConfigOutcome& outcome) override {
    std::lock_guard lock(FLock);
    FOutcome = outcome;
    // Done is set under the same lock as the outcome, so a reader that sees Done and then calls
    // Outcome gets the final value.
    Done = true;
  }
  std::vector<std::string> Messages() {
    std::lock_guard lock(FLock);
    return FMessages;
  }
  TConfigOutcome Outcome() {
    std::lock_guard lock(FLock);
    return FOutcome;
  }
  std::atomic<bool> Done{false};
  std::atomic<int> Maximum{0};

 private:
  std::mutex FLock;
  std::vector<std::string> FMessages;
  TConfigOutcome FOutcome;
};

}  // namespace orb::test
