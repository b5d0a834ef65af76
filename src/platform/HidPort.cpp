/*
 * Implements the HID port twice: THidrawPort on a Linux hidraw node, and TFakeHidPort in memory
 * for tests. Both return a TTtyResult that carries errno and its SysErr on failure. Opening a
 * hidraw node takes an exclusive flock, reads the vendor and product ids and the report
 * descriptor, and gets the report lengths from HidCapsFromDescriptor. Reads poll the device
 * together with the cancel event, so Cancel wakes a blocked read. The fake waits instead on a
 * condition variable that QueueInput, Unplug and Cancel signal.
 */
#include "platform/HidPort.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/hidraw.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>

namespace orb {

namespace {

// Errno keeps the raw code and Error its translation; `opening` is passed on to SysErrFromErrno
// unchanged.
TTtyResult Failure(int error, bool opening = false) {
  TTtyResult result;
  result.Errno = error;
  result.Error = SysErrFromErrno(error, opening);
  return result;
}

}  // namespace

// ---- Report descriptor -----------------------------------------------------------

THidCaps HidCapsFromDescriptor(std::span<const uint8_t> descriptor) {
  // The fields of a short item's prefix byte as the HID specification packs them: bits 0-1 are the
  // data size code, bits 2-3 the type (0 main, 1 global), and bits 4-7 the tag.
  constexpr uint8_t kMain = 0, kGlobal = 1;
  constexpr uint8_t kInput = 0x8, kOutput = 0x9;
  constexpr uint8_t kReportSize = 0x7, kReportId = 0x8, kReportCount = 0x9;
  constexpr uint8_t kLongItem = 0xFE;
  // Bit totals per report id; a descriptor without Report ID items keeps everything under id 0.
  std::map<uint32_t, uint64_t> inputBits;
  std::map<uint32_t, uint64_t> outputBits;
  // Report Size, Count and ID are global state: each stays in force for every later Input or
  // Output item until another global item changes it.
  uint32_t size = 0, count = 0, id = 0;
  THidCaps caps;
  size_t at = 0;
  while (at < descriptor.size()) {
    const uint8_t prefix = descriptor[at++];
    // In a long item the byte after the prefix is its data length, and a long tag byte follows it,
    // so the item is skipped as 2 + length bytes without reading its content.
    if (prefix == kLongItem) {
      if (at + 2 > descriptor.size()) break;
      at += 2 + size_t{descriptor[at]};
      continue;
    }
    // Size code 3 means 4 data bytes, and codes 0-2 mean that many. An item whose data would run
    // past the end stops the scan and keeps what was counted so far.
    const size_t dataSize = (prefix & 3) == 3 ? 4 : (prefix & 3);
    if (at + dataSize > descriptor.size()) break;
    uint32_t value = 0;
    // Little-endian data: the bytes 0x00 0x02 give 512.
    for (size_t i = 0; i < dataSize; ++i) value |= uint32_t{descriptor[at + i]} << (8 * i);
    at += dataSize;
    const uint8_t type = (prefix >> 2) & 3;
    const uint8_t tag = prefix >> 4;
    if (type == kGlobal) {
      if (tag == kReportSize) size = value;
      if (tag == kReportCount) count = value;
      if (tag == kReportId) {
        id = value;
        // Any Report ID item means every report starts with its id byte, so ReadReport inserts no
        // id byte of its own.
        caps.NumberedReports = true;
      }
    } else if (type == kMain && (tag == kInput || tag == kOutput)) {
      // Capped: a hostile descriptor cannot make the lengths overflow.
      const uint64_t bits = std::min<uint64_t>(uint64_t{size} * count, 1u << 20);
      // Several main items with the same id add up to one report. An Input of size 8 × count 2 and
      // one of size 1 × count 8 give 24 bits for that id; the 1<<24 cap keeps the sum bounded.
      auto& table = tag == kInput ? inputBits : outputBits;
      table[id] = std::min<uint64_t>(table[id] + bits, 1u << 24);
    }
  }
  // Bytes of the longest report: the bits are rounded up to bytes, plus one for the id byte (504
  // bits → 63 + 1 = 64). A direction with no items gives 0.
  auto longest = [](const std::map<uint32_t, uint64_t>& table) {
    uint64_t bits = 0;
    for (const auto& [reportId, total] : table) bits = std::max(bits, total);
    return bits == 0 ? size_t{0} : static_cast<size_t>((bits + 7) / 8 + 1);
  };
  caps.InputReportLength = longest(inputBits);
  caps.OutputReportLength = longest(outputBits);
  return caps;
}

// ---- hidraw ---------------------------------------------------------------------------

THidrawPort::~THidrawPort() { Close(); }

// Closing first means a port reopened on another path never keeps the old descriptor or lock.
TTtyResult THidrawPort::Open(const std::string& path) {
  Close();
  // O_NONBLOCK makes a read after poll return EAGAIN instead of blocking when no report is there.
  const int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return Failure(errno, true);
  // A second opener of the same node, in this process or another, fails here at once with EBUSY
  // instead of waiting.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    ::close(fd);
    return Failure(error == EWOULDBLOCK ? EBUSY : error, true);
  }
  hidraw_devinfo info{};
  int descriptorSize = 0;
  hidraw_report_descriptor descriptor{};
  // The size is checked against HID_MAX_DESCRIPTOR_SIZE because the descriptor struct's buffer
  // holds at most that many bytes.
  if (::ioctl(fd, HIDIOCGRAWINFO, &info) != 0 || ::ioctl(fd, HIDIOCGRDESCSIZE, &descriptorSize) != 0 ||
      descriptorSize < 0 || descriptorSize > HID_MAX_DESCRIPTOR_SIZE) {
    // When both ioctls succeeded but the size is out of range, errno carries nothing from these
    // calls, so EINVAL is reported when it is 0.
    const int error = errno != 0 ? errno : EINVAL;
    ::close(fd);
    return Failure(error, true);
  }
  descriptor.size = static_cast<uint32_t>(descriptorSize);
  if (::ioctl(fd, HIDIOCGRDESC, &descriptor) != 0) {
    const int error = errno;
    ::close(fd);
    return Failure(error, true);
  }
  FCaps = HidCapsFromDescriptor({descriptor.value, descriptor.size});
  FVendorId = static_cast<uint16_t>(info.vendor);
  FProductId = static_cast<uint16_t>(info.product);
  // FFd is set only once every step succeeded, so each failure above leaves the port closed.
  FFd = fd;
  return {};
}

void THidrawPort::Close() {
  if (FFd < 0) return;
  ::flock(FFd, LOCK_UN);
  ::close(FFd);
  FFd = -1;
}

TTtyResult THidrawPort::ReadReport(std::span<uint8_t> out, int timeoutMs) {
  if (FFd < 0) return Failure(EBADF);
  // Two bytes at least: the id and one byte of data.
  if (out.size() < 2) return Failure(EINVAL);
  // Polling the cancel handle together with the device lets Cancel end a wait of any length.
  pollfd fds[2] = {{FFd, POLLIN, 0}, {FCancel.Handle(), POLLIN, 0}};
  const int ready = ::poll(fds, 2, timeoutMs);
  if (ready < 0) return Failure(errno);
  // Cancel is checked before the device, so it wins even when a report is also ready.
  if (fds[1].revents != 0) return Failure(ECANCELED);
  TTtyResult result;
  if (ready == 0) {
    result.TimedOut = true;
    return result;
  }
  // A hang-up or error with no data left means the device is gone, and it is reported as EIO.
  if ((fds[0].revents & (POLLHUP | POLLERR)) != 0 && (fds[0].revents & POLLIN) == 0) return Failure(EIO);
  // Without numbered reports the kernel gives none: a 0 goes in front.
  const size_t skip = FCaps.NumberedReports ? 0 : 1;
  const ssize_t got = ::read(FFd, out.data() + skip, out.size() - skip);
  // On EAGAIN no report was there after all: the result has Count 0, with neither an error nor
  // TimedOut.
  if (got < 0) return errno == EAGAIN ? result : Failure(errno);
  // An unnumbered 64-byte report is read into out[1..64], then out[0] = 0, and Count is 65.
  if (skip == 1) out[0] = 0;
  result.Count = static_cast<size_t>(got) + skip;
  return result;
}

TTtyResult THidrawPort::WriteReport(std::span<const uint8_t> report) {
  if (FFd < 0) return Failure(EBADF);
  const ssize_t put = ::write(FFd, report.data(), report.size());
  if (put < 0) return Failure(errno);
  TTtyResult result;
  result.Count = static_cast<size_t>(put);
  // A short write is reported as a timeout, with Count telling how much went out.
  if (result.Count != report.size()) result.Error = TSysErr::kSemTimeout;
  return result;
}

void THidrawPort::Cancel() { FCancel.Set(); }

void THidrawPort::ResetCancel() { FCancel.Reset(); }

// ---- Fake -------------------------------------------------------------------------------

TTtyResult TFakeHidPort::Open(const std::string&) {
  std::lock_guard lock(FLock);
  if (FGone) return Failure(ENOENT, true);
  FOpen = true;
  return {};
}

void TFakeHidPort::Close() {
  std::lock_guard lock(FLock);
  FOpen = false;
}

bool TFakeHidPort::IsOpen() const {
  std::lock_guard lock(FLock);
  return FOpen;
}

TTtyResult TFakeHidPort::ReadReport(std::span<uint8_t> out, int timeoutMs) {
  std::unique_lock lock(FLock);
  // The predicate is checked before waiting, so queued input returns at once, and a timeout of 0
  // only looks.
  FChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return !FInput.empty() || FGone || FCancelled; });
  // Cancel is checked before loss, and loss before an empty queue, as in the hidraw port.
  if (FCancelled) return Failure(ECANCELED);
  if (FGone || !FOpen) return Failure(FGone ? EIO : EBADF);
  TTtyResult result;
  if (FInput.empty()) {
    result.TimedOut = true;
    return result;
  }
  const std::string report = std::move(FInput.front());
  FInput.pop_front();
  // A report longer than `out` is cut to fit, and its rest is lost.
  result.Count = std::min(out.size(), report.size());
  std::memcpy(out.data(), report.data(), result.Count);
  return result;
}

TTtyResult TFakeHidPort::WriteReport(std::span<const uint8_t> report) {
  std::lock_guard lock(FLock);
  if (FGone || !FOpen) return Failure(FGone ? EIO : EBADF);
  // Kept as bytes in a string, in write order; Written returns them as a copy.
  FWritten.emplace_back(reinterpret_cast<const char*>(report.data()), report.size());
  TTtyResult result;
  result.Count = report.size();
  return result;
}

void TFakeHidPort::Cancel() {
  std::lock_guard lock(FLock);
  FCancelled = true;
  FChanged.notify_all();
}

void TFakeHidPort::ResetCancel() {
  std::lock_guard lock(FLock);
  FCancelled = false;
}

void TFakeHidPort::QueueInput(std::string report) {
  std::lock_guard lock(FLock);
  FInput.push_back(std::move(report));
  FChanged.notify_all();
}

std::vector<std::string> TFakeHidPort::Written() const {
  std::lock_guard lock(FLock);
  return FWritten;
}

void TFakeHidPort::Unplug() {
  std::lock_guard lock(FLock);
  FGone = true;
  FChanged.notify_all();
}

void TFakeHidPort::Replug() {
  std::lock_guard lock(FLock);
  FGone = false;
  // Input queued before the unplug is dropped; FOpen is left unchanged.
  FInput.clear();
}

}  // namespace orb
