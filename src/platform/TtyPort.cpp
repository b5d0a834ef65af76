/*
 * Drives a serial tty, and provides pseudo-terminals that stand in for one. The port is opened
 * non-blocking, locked against other users and set raw. Reads and writes loop over non-blocking
 * syscalls; when a call would block, WaitReady() polls the port together with a cancel event, and
 * a monotonic deadline bounds each wait. errno values are mapped to TSysErr codes that the callers
 * act on. TPseudoTerminal creates a raw master/slave pair and can publish the slave's path under a
 * replaceable symlink.
 */
#include "platform/TtyPort.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace orb {

namespace {

// CLOCK_MONOTONIC keeps deadlines steady when the wall clock is set. For example, 5 s and
// 250000000 ns give 5250.
int64_t NowMs() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

// `opening` only changes how ENODEV and ENXIO are read.
TTtyResult Failed(int error, bool opening = false) {
  TTtyResult result;
  result.Errno = error;
  result.Error = SysErrFromErrno(error, opening);
  return result;
}

// Count carries the bytes that arrived before the loss, so the caller can still use them.
TTtyResult Lost(size_t count = 0) {
  TTtyResult result;
  result.Error = TSysErr::kOperationAborted;
  result.Errno = EIO;
  result.Count = count;
  return result;
}

// Raw 8N1, receiver on, no modem control, no flow control of any kind.
int MakeRaw(int fd) {
  termios settings{};
  if (::tcgetattr(fd, &settings) != 0) return errno;
  ::cfmakeraw(&settings);
  // CLOCAL keeps opens and reads independent of carrier detect, and CREAD turns the receiver on.
  settings.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
  settings.c_cflag |= CS8 | CLOCAL | CREAD;
  settings.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
  // With VMIN and VTIME both 0, read() returns at once with what is there, possibly nothing.
  settings.c_cc[VMIN] = 0;
  settings.c_cc[VTIME] = 0;
  if (::tcsetattr(fd, TCSANOW, &settings) != 0) return errno;
  return 0;
}

}  // namespace

TSysErr SysErrFromErrno(int error, bool opening) {
  switch (error) {
    case 0: return TSysErr::kNone;
    case ENOENT: return TSysErr::kFileNotFound;
    case EACCES:
    case EPERM:
    case EBUSY:
    // flock() failing with EWOULDBLOCK means another holder, so it is reported as access denied.
    case EWOULDBLOCK: return TSysErr::kAccessDenied;
    case EBADF: return TSysErr::kInvalidHandle;
    case ENODEV:
    case ENXIO: return opening ? TSysErr::kDeviceGone : TSysErr::kOperationAborted;
    case EIO:
    case ECANCELED: return TSysErr::kOperationAborted;
    case ETIMEDOUT: return TSysErr::kTimeout;
    default: return TSysErr::kGenFailure;
  }
}

std::string TTtyResult::Text() const {
  // strerrordesc_np() yields null for unknown numbers, hence the fallback.
  if (Errno != 0) return ::strerrordesc_np(Errno) != nullptr ? ::strerrordesc_np(Errno) : "error";
  switch (Error) {
    case TSysErr::kNone: return "The operation completed successfully.";
    case TSysErr::kSemTimeout: return "The write deadline passed.";
    case TSysErr::kTimeout: return "The read deadline passed.";
    case TSysErr::kBadData: return "Too few bytes.";
    default: return "Port error";
  }
}

TTtyPort::~TTtyPort() { Close(); }

// FPath is recorded even when the open fails, so messages can name the port. O_NONBLOCK keeps
// open() from waiting on modem lines and makes later reads and writes return EAGAIN instead of
// blocking.
TTtyResult TTtyPort::Open(const std::string& path, int baud) {
  Close();
  FPath = path;
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return Failed(errno, true);
  // Exclusive for everybody: TIOCEXCL keeps out further opens of other
  // users, the lock keeps out every other port user that locks, root too.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    ::close(fd);
    return Failed(error == EWOULDBLOCK ? EBUSY : error, true);
  }
  // ENOTTY is tolerated, so a non-tty device still opens.
  if (::ioctl(fd, TIOCEXCL) != 0 && errno != ENOTTY) {
    const int error = errno;
    ::close(fd);
    return Failed(error, true);
  }
  if (int error = MakeRaw(fd); error != 0) {
    ::close(fd);
    return Failed(error, true);
  }
  // A rate that cannot be set does not fail the open. For example, baud 0 makes SetTtyBaud()
  // return EINVAL and the port keeps its current speed.
  if (int error = SetTtyBaud(fd, baud); error != 0 && error != ENOTTY && error != EINVAL) {
    ::close(fd);
    return Failed(error, true);
  }
  // FFd is published only after every step succeeds, so a failed Open() leaves the port closed.
  FFd = fd;
  return {};
}

void TTtyPort::Close() {
  if (FFd < 0) return;
  ::ioctl(FFd, TIOCNXCL);
  ::flock(FFd, LOCK_UN);
  ::close(FFd);
  FFd = -1;
}

// The timeout is recomputed on each pass, so an EINTR does not extend the total wait. For example,
// with a deadline of 1000 and a current time of 1400, poll() gets 0 and returns at once. A
// deadline of -1 waits without limit.
TTtyResult TTtyPort::WaitReady(short events, int64_t deadlineMs, bool& hangup) {
  for (;;) {
    pollfd fds[2] = {{FFd, events, 0}, {FCancel.Handle(), POLLIN, 0}};
    int timeout = -1;
    if (deadlineMs >= 0) timeout = static_cast<int>(std::max<int64_t>(0, deadlineMs - NowMs()));
    const int ready = ::poll(fds, 2, timeout);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return Failed(errno);
    }
    // Cancel is checked before the timeout and wins over readiness. The event stays set, so every
    // later wait fails until ResetCancel().
    if (fds[1].revents != 0) return Failed(ECANCELED);
    if (ready == 0) {
      TTtyResult result;
      result.Error = TSysErr::kTimeout;
      result.TimedOut = true;
      return result;
    }
    if (fds[0].revents & POLLNVAL) return Failed(EBADF);
    // A hang-up with bytes still there lets the caller read them first.
    hangup = (fds[0].revents & (POLLHUP | POLLERR)) != 0;
    return {};
  }
}

bool TTtyPort::HungUp() const {
  pollfd port{FFd, POLLIN, 0};
  return ::poll(&port, 1, 0) > 0 && (port.revents & (POLLHUP | POLLERR)) != 0;
}

TTtyResult TTtyPort::Read(std::span<uint8_t> out) { return ReadWithin(out, FReadTimeoutMs); }

// With a total of 500 ms and 10 bytes wanted, if 4 bytes come and then nothing, the call returns
// after 500 ms with Count 4, TimedOut set and Error kNone.
TTtyResult TTtyPort::ReadWithin(std::span<uint8_t> out, int totalMs) {
  if (FFd < 0) return Failed(EBADF);
  TTtyResult result;
  const bool atOnce = totalMs < 0;
  const int64_t deadline = atOnce ? 0 : NowMs() + totalMs;
  bool hangup = false;
  while (result.Count < out.size()) {
    // A raw tty without VMIN gives 0 when nothing is there, like EAGAIN.
    const ssize_t got = ::read(FFd, out.data() + result.Count, out.size() - result.Count);
    if (got > 0) {
      result.Count += static_cast<size_t>(got);
      continue;  // a part: go on until all is there or the deadline passes
    }
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && errno != EAGAIN) {
      TTtyResult failed = Failed(errno);
      failed.Count = result.Count;
      return failed;
    }
    // A hang-up seen by the last wait counts only once the remaining bytes are drained. The
    // at-once mode never waits, so it asks HungUp() directly.
    if (hangup || (atOnce && HungUp())) return Lost(result.Count);
    if (atOnce) break;
    TTtyResult wait = WaitReady(POLLIN, deadline, hangup);
    if (wait.TimedOut) {
      result.TimedOut = true;
      break;
    }
    if (!wait.Ok()) {
      wait.Count = result.Count;
      return wait;
    }
  }
  return result;
}

// A quiet port gives Ok with Count 0 and TimedOut set, not an error.
TTtyResult TTtyPort::ReadSome(std::span<uint8_t> out, int timeoutMs) {
  if (FFd < 0) return Failed(EBADF);
  TTtyResult result = ReadWithin(out, kAtOnce);
  if (!result.Ok() || result.Count > 0) return result;
  bool hangup = false;
  TTtyResult wait = WaitReady(POLLIN, NowMs() + timeoutMs, hangup);
  if (!wait.Ok()) {
    if (wait.TimedOut) wait.Error = TSysErr::kNone;
    return wait;
  }
  return ReadWithin(out, kAtOnce);
}

// With 2 ms per byte and 100 bytes, the whole write must finish within 200 ms of the call. A
// setting of 0 gives -1, which means no deadline.
TTtyResult TTtyPort::Write(std::span<const uint8_t> bytes) {
  if (FFd < 0) return Failed(EBADF);
  TTtyResult result;
  const int64_t deadline =
      FWriteMsPerByte > 0 ? NowMs() + static_cast<int64_t>(FWriteMsPerByte) * static_cast<int64_t>(bytes.size()) : -1;
  while (result.Count < bytes.size()) {
    const ssize_t put = ::write(FFd, bytes.data() + result.Count, bytes.size() - result.Count);
    if (put > 0) {
      result.Count += static_cast<size_t>(put);
      continue;
    }
    if (put < 0 && errno == EINTR) continue;
    if (put < 0 && errno != EAGAIN) {
      TTtyResult failed = Failed(errno);
      failed.Count = result.Count;
      return failed;
    }
    bool hangup = false;
    TTtyResult wait = WaitReady(POLLOUT, deadline, hangup);
    if (wait.TimedOut) {
      wait.Error = TSysErr::kSemTimeout;
      wait.Count = result.Count;
      return wait;
    }
    // A port hung up while waiting to write cannot take more bytes, so the call reports it as
    // lost, with the count already written.
    if (!wait.Ok() || hangup) {
      if (wait.Ok()) wait = Lost();
      wait.Count = result.Count;
      return wait;
    }
  }
  return result;
}

TTtyResult TTtyPort::SetRts(bool on) {
  if (FFd < 0) return Failed(EBADF);
  // TIOCMBIS raises the line and TIOCMBIC lowers it.
  int bits = TIOCM_RTS;
  if (::ioctl(FFd, on ? TIOCMBIS : TIOCMBIC, &bits) != 0 && errno != ENOTTY && errno != EINVAL) {
    return Failed(errno);
  }
  return {};
}

TTtyResult TTtyPort::Purge() {
  if (FFd < 0) return Failed(EBADF);
  // TCIOFLUSH drops both unread input and unsent output.
  if (::tcflush(FFd, TCIOFLUSH) != 0 && errno != ENOTTY && errno != EINVAL) return Failed(errno);
  return {};
}

void TTtyPort::Cancel() { FCancel.Set(); }

void TTtyPort::ResetCancel() { FCancel.Reset(); }

// ---- Pseudo-terminal --------------------------------------------------------

TPseudoTerminal::~TPseudoTerminal() { Close(); }

// grantpt() and unlockpt() must succeed before the slave can be opened, and ptsname_r() gives its
// path.
int TPseudoTerminal::Open(const std::string& link) {
  Close();
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0) return errno;
  char name[128] = {};
  if (::grantpt(master) != 0 || ::unlockpt(master) != 0 || ::ptsname_r(master, name, sizeof name) != 0) {
    const int error = errno;
    ::close(master);
    return error;
  }
  // Holding this slave descriptor keeps the master from seeing a hang-up while no port user has
  // the slave open.
  const int slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave < 0) {
    const int error = errno;
    ::close(master);
    return error;
  }
  if (int error = MakeRaw(slave); error != 0) {
    ::close(slave);
    ::close(master);
    return error;
  }
  FMaster = master;
  FSlaveKeep = slave;
  FSlavePath = name;
  if (!link.empty()) {
    // The symlink is made under a temporary name and renamed over `link`, so an existing link is
    // replaced in one step. The unlink first removes a leftover temporary.
    const std::string temporary = link + ".new";
    ::unlink(temporary.c_str());
    if (::symlink(name, temporary.c_str()) != 0 || ::rename(temporary.c_str(), link.c_str()) != 0) {
      const int error = errno;
      ::unlink(temporary.c_str());
      // Close() releases the descriptors that were just stored.
      Close();
      return error;
    }
    FLink = link;
  }
  return 0;
}

void TPseudoTerminal::Close() {
  if (!FLink.empty()) {
    // Only our own link goes: a newer terminal may have taken the name.
    char target[128] = {};
    // readlink() does not terminate the string, so only `length` bytes are compared. The size
    // leaves room for a terminator.
    const ssize_t length = ::readlink(FLink.c_str(), target, sizeof target - 1);
    if (length > 0 && FSlavePath == std::string(target, static_cast<size_t>(length))) {
      ::unlink(FLink.c_str());
    }
    FLink.clear();
  }
  if (FMaster >= 0) ::close(FMaster);
  if (FSlaveKeep >= 0) ::close(FSlaveKeep);
  FMaster = -1;
  FSlaveKeep = -1;
  FSlavePath.clear();
}

}  // namespace orb
