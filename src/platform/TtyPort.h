#pragma once
// A serial or USB-CDC port as a tty: opened exclusively (TIOCEXCL for other
// users, flock for everybody, since root passes TIOCEXCL), raw 8N1 at any
// baud rate without flow control, and two read modes:
//
// - a total deadline: the read waits until all bytes are there or the
//   deadline passes. A read() that returns early is only a part; the
//   deadline alone ends the call, which then returns what came.
// - at once: what is there now, possibly nothing.
//
// Writes may have a deadline of a fixed time per byte. Cancel() wakes a read
// or write blocked in another thread; the port answers every later call
// with kOperationAborted until ResetCancel().
//
// Errors carry a semantic code (TSysErr) that the transports act on, with
// errno and its text for the messages.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "platform/CancelEvent.h"

namespace orb {

// What went wrong, in the numbers the transports' logic and messages use.
enum class TSysErr : int {
  kNone = 0,
  kFileNotFound = 2,         // the port is gone (ENOENT)
  kAccessDenied = 5,         // held by somebody else
  kInvalidHandle = 6,        // not open
  kBadData = 11,             // too few bytes where a whole block was due
  kGenFailure = 31,          // anything else the port refused
  kSemTimeout = 121,         // a write deadline passed
  kDeviceGone = 433,         // the device node no longer names a device (ENODEV/ENXIO on open)
  kOperationAborted = 995,   // the port was lost (EIO, hang-up) or the call cancelled
  kDeviceNotConnected = 1167,
  kTimeout = 1460,           // a read deadline passed with nothing
};

struct TTtyResult {
  TSysErr Error = TSysErr::kNone;
  int Errno = 0;
  size_t Count = 0;       // bytes read or written
  bool TimedOut = false;  // the deadline ended the call

  bool Ok() const { return Error == TSysErr::kNone; }
  int Code() const { return static_cast<int>(Error); }
  // The operating system's text ("Input/output error"), or the code's meaning.
  std::string Text() const;
};

// errno of an open, read or write as the semantic code. `opening`: ENOENT
// and ENODEV mean the device is gone rather than lost.
TSysErr SysErrFromErrno(int error, bool opening);

class TTtyPort {
 public:
  // A read mode: kAtOnce returns what is there; anything else is a total
  // deadline in ms.
  static constexpr int kAtOnce = -1;

  TTtyPort() = default;
  ~TTtyPort();
  TTtyPort(const TTtyPort&) = delete;
  TTtyPort& operator=(const TTtyPort&) = delete;

  // Opens `path` (a symlink is followed) exclusively and configures it
  // raw 8N1 at `baud` without flow control. Closes a port open before.
  TTtyResult Open(const std::string& path, int baud);
  void Close();
  bool IsOpen() const { return FFd >= 0; }
  const std::string& Path() const { return FPath; }

  // Read and write modes; both may change while the port is open.
  void SetReadTimeout(int totalMs) { FReadTimeoutMs = totalMs; }
  int ReadTimeout() const { return FReadTimeoutMs; }
  // 0: no write deadline.
  void SetWriteMsPerByte(int ms) { FWriteMsPerByte = ms; }

  TTtyResult Read(std::span<uint8_t> out);
  // Waits up to `timeoutMs` for the first byte, then returns what is there
  // at once (a stream's reader that must not wait for a count).
  TTtyResult ReadSome(std::span<uint8_t> out, int timeoutMs);
  // A short write is reported with kSemTimeout and the count written.
  TTtyResult Write(std::span<const uint8_t> bytes);

  // RTS and a purge of both directions; a pty has no modem lines, so
  // ENOTTY and EINVAL count as done.
  TTtyResult SetRts(bool on);
  TTtyResult Purge();

  // Any thread: wakes a blocked Read or Write.
  void Cancel();
  void ResetCancel();

 private:
  // Waits until the port is ready for `events` or `deadlineMs` (monotonic,
  // -1 for none) passes; kNone when ready (`hangup` tells a hung-up port),
  // kTimeout at the deadline.
  TTtyResult WaitReady(short events, int64_t deadlineMs, bool& hangup);
  bool HungUp() const;
  TTtyResult ReadWithin(std::span<uint8_t> out, int totalMs);

  int FFd = -1;
  TCancelEvent FCancel;
  std::string FPath;
  int FReadTimeoutMs = kAtOnce;
  int FWriteMsPerByte = 0;
};

// Sets any baud rate on an open tty (termios2 for the rates termios has no
// constant for). Returns 0 or errno. Lives in its own file because the
// kernel's termios header clashes with the C library's.
int SetTtyBaud(int fd, int baud);

// The master end of a pseudo-terminal whose slave end stands in for a
// serial or USB-CDC port. The slave is put in raw mode at once, so what the
// master writes is never echoed or altered, and this object keeps a
// descriptor of the slave open so that the master sees no hang-up while no
// port user has it open.
class TPseudoTerminal {
 public:
  TPseudoTerminal() = default;
  ~TPseudoTerminal();
  TPseudoTerminal(const TPseudoTerminal&) = delete;
  TPseudoTerminal& operator=(const TPseudoTerminal&) = delete;

  // Returns 0 or errno. With a `link`, a symlink there names the slave
  // (replacing one that was there) and is removed again on Close.
  int Open(const std::string& link = {});
  // The master closes: the slave's users see the port lost (EIO).
  void Close();
  bool IsOpen() const { return FMaster >= 0; }
  int Master() const { return FMaster; }
  const std::string& SlavePath() const { return FSlavePath; }
  const std::string& Link() const { return FLink; }

 private:
  int FMaster = -1;
  int FSlaveKeep = -1;
  std::string FSlavePath;
  std::string FLink;
};

}  // namespace orb
