/*
 * Implements the adapter-channel calls twice: over a raw SocketCAN socket and as an in-process
 * fake bus. The SocketCAN side opens a non-blocking socket bound to interface canN, emulates id
 * ranges with kernel id/mask filters plus an exact range check in Read, and maps socket failures
 * to the PCAN status codes. The fake bus keeps all its state under one mutex: Deliver queues
 * frames that pass its ranges, Read hands them out in order or answers a forced failure, and a
 * condition variable wakes WaitReceive when either arrives. On both, filtering, reading and
 * writing need a successful Initialize first.
 */
#include "devices/can/PcanApi.h"

#include <errno.h>
#include <linux/can.h>
#include <linux/can/raw.h>
#include <net/if.h>
#include <poll.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

#include "platform/NumberFormat.h"

namespace orb {

std::string IPcanApi::GetErrorText(uint32_t status) const {
  switch (status) {
    case pcan::kOk: return "No error";
    case pcan::kQueueEmpty: return "Receive queue is empty";
    case pcan::kNotInitialized: return "Channel is not initialized";
    case pcan::kIllegalHardware: return "The hardware is not available";
    default: {
      std::string text = "Unknown PCAN error ";
      AppendIntHex(text, status, 1);
      return text;
    }
  }
}

// ---- SocketCAN -------------------------------------------------------------------

namespace {

std::string InterfaceName(uint16_t channel) { return "can" + IntToText(channel - pcan::kUsbBus1); }

}  // namespace

// Closes the socket if one is still open.
TSocketCanApi::~TSocketCanApi() { Uninitialize(pcan::kUsbBus1); }

std::string TSocketCanApi::Unavailable() {
  // Opening and at once closing a raw CAN socket tests only whether the kernel supports the CAN
  // family, not whether any canN interface exists.
  const int probe = ::socket(PF_CAN, SOCK_RAW | SOCK_CLOEXEC, CAN_RAW);
  if (probe < 0) return std::string("this kernel has no SocketCAN (socket(AF_CAN): ") + ::strerrordesc_np(errno) + ")";
  ::close(probe);
  return {};
}

uint32_t TSocketCanApi::GetStatus(uint16_t) { return FSocket < 0 ? pcan::kNotInitialized : pcan::kOk; }

uint32_t TSocketCanApi::Initialize(uint16_t channel, uint16_t) {
  // The bit rate belongs to the interface (ip link set canN type can bitrate ...).
  const int fd = ::socket(PF_CAN, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, CAN_RAW);
  // The socket is non-blocking, so Read and Reset return at once when nothing waits and
  // WaitReceive does the waiting.
  if (fd < 0) return pcan::kIllegalHardware;
  ifreq request{};
  const std::string name = InterfaceName(channel);
  ::strncpy(request.ifr_name, name.c_str(), IFNAMSIZ - 1);
  sockaddr_can address{};
  // SIOCGIFINDEX turns the interface name into its index; an unknown name closes the socket again
  // and reports kIllegalHardware.
  if (::ioctl(fd, SIOCGIFINDEX, &request) != 0) {
    ::close(fd);
    return pcan::kIllegalHardware;
  }
  address.can_family = AF_CAN;
  address.can_ifindex = request.ifr_ifindex;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return pcan::kIllegalHardware;
  }
  FSocket = fd;
  // Ranges of an earlier session go, and Read treats an empty list as pass-all.
  FFilters.clear();
  return pcan::kOk;
}

uint32_t TSocketCanApi::GetValue(uint16_t, uint8_t parameter, uint32_t& value) {
  if (parameter == pcan::kChannelCondition) {
    // The answer reflects only the kernel probe, so this backend never reports the channel as
    // occupied.
    value = Unavailable().empty() ? pcan::kChannelAvailable : pcan::kChannelUnavailable;
    return pcan::kOk;
  }
  value = 1;  // SocketCAN restarts a bus-off interface by its own settings
  return pcan::kOk;
}

// Every parameter is accepted and ignored.
uint32_t TSocketCanApi::SetValue(uint16_t, uint8_t, uint32_t) { return pcan::kOk; }

uint32_t TSocketCanApi::FilterMessages(uint16_t, uint32_t fromId, uint32_t toId, uint8_t) {
  if (FSocket < 0) return pcan::kNotInitialized;
  // The whole list is sent again below, because CAN_RAW_FILTER replaces the socket's filter set on
  // each call.
  FFilters.emplace_back(fromId, toId);
  // SocketCAN filters are id/mask pairs: each range becomes the mask of the
  // bits its ends share, and the reader drops what lies outside the range.
  std::vector<can_filter> filters;
  for (const auto& [from, to] : FFilters) {
    const uint32_t differ = from ^ to;
    uint32_t mask = CAN_EFF_MASK;
    // Bits at and below the highest differing bit leave the mask: 0x100..0x1FF differ in 0xFF, the
    // top bit is 0x80, so the mask is 0x1FFFFF00. Equal ends keep the full 29-bit mask, an exact
    // match.
    for (uint32_t bit = 1u << 28; bit != 0; bit >>= 1) {
      if ((differ & bit) != 0) {
        mask &= ~((bit << 1) - 1);
        break;
      }
    }
    // CAN_EFF_FLAG in both id and mask limits each filter to extended frames.
    filters.push_back({from | CAN_EFF_FLAG, mask | CAN_EFF_FLAG});
  }
  if (::setsockopt(FSocket, SOL_CAN_RAW, CAN_RAW_FILTER, filters.data(),
                   static_cast<socklen_t>(filters.size() * sizeof(can_filter))) != 0)
    return pcan::kIllegalParameter;
  return pcan::kOk;
}

uint32_t TSocketCanApi::Reset(uint16_t) {
  if (FSocket < 0) return pcan::kNotInitialized;
  can_frame frame{};
  // Drains every frame already waiting, without blocking, so reads after a reset see only newer
  // frames.
  while (::recv(FSocket, &frame, sizeof frame, MSG_DONTWAIT) > 0) {
  }
  return pcan::kOk;
}

uint32_t TSocketCanApi::Read(uint16_t, TPcanMessage& message) {
  if (FSocket < 0) return pcan::kNotInitialized;
  for (;;) {
    can_frame frame{};
    const ssize_t got = ::recv(FSocket, &frame, sizeof frame, MSG_DONTWAIT);
    // EAGAIN means nothing is waiting now; any other recv error is reported as kIllegalHardware.
    if (got < 0) return errno == EAGAIN ? pcan::kQueueEmpty : pcan::kIllegalHardware;
    // A short read is not a whole can_frame and is skipped.
    if (got != sizeof frame) continue;
    const uint32_t id = frame.can_id & CAN_EFF_MASK;
    // The kernel mask can pass more than the range: 0x105..0x10A differ in 0x0F, so the kernel
    // passes 0x100..0x10F, and this check drops 0x100..0x104 and 0x10B..0x10F.
    const bool inRange = FFilters.empty() || std::any_of(FFilters.begin(), FFilters.end(), [&](const auto& range) {
      return id >= range.first && id <= range.second;
    });
    if (!inRange) continue;
    message.Id = id;
    // Error frames are marked as status messages; all others are reported as extended.
    message.Type = (frame.can_id & CAN_ERR_FLAG) != 0 ? pcan::kMessageStatus : pcan::kMessageExtended;
    // Clamping the length to 8 keeps the copy inside the 8-byte Data array.
    message.Length = std::min<uint8_t>(frame.can_dlc, 8);
    std::copy_n(frame.data, message.Length, message.Data.begin());
    return pcan::kOk;
  }
}

uint32_t TSocketCanApi::Write(uint16_t, const TPcanMessage& message) {
  if (FSocket < 0) return pcan::kNotInitialized;
  can_frame frame{};
  // Every frame goes out with a 29-bit identifier, the id masked to 29 bits first.
  frame.can_id = (message.Id & CAN_EFF_MASK) | CAN_EFF_FLAG;
  frame.can_dlc = std::min<uint8_t>(message.Length, 8);
  std::copy_n(message.Data.begin(), frame.can_dlc, frame.data);
  // Only a send of the whole frame counts as success.
  return ::send(FSocket, &frame, sizeof frame, 0) == static_cast<ssize_t>(sizeof frame) ? pcan::kOk
                                                                                          : pcan::kIllegalHardware;
}

uint32_t TSocketCanApi::Uninitialize(uint16_t) {
  if (FSocket >= 0) ::close(FSocket);
  FSocket = -1;
  return pcan::kOk;
}

bool TSocketCanApi::WaitReceive(int timeoutMs) {
  if (FSocket < 0) return false;
  pollfd port{FSocket, POLLIN, 0};
  // True when poll reports an event before the timeout; a timeout or a failed poll gives false.
  return ::poll(&port, 1, timeoutMs) > 0;
}

// ---- Fake bus ------------------------------------------------------------------------------

uint32_t TFakeCanBus::GetStatus(uint16_t) {
  std::lock_guard lock(FLock);
  return FInitialized ? pcan::kOk : pcan::kNotInitialized;
}

uint32_t TFakeCanBus::Initialize(uint16_t, uint16_t) {
  std::lock_guard lock(FLock);
  // The fake answers 0x1400, which pcan::IsNoAdapter counts as no adapter.
  if (!FPresent) return pcan::kIllegalHardware;
  FInitialized = true;
  return pcan::kOk;
}

uint32_t TFakeCanBus::GetValue(uint16_t, uint8_t parameter, uint32_t& value) {
  std::lock_guard lock(FLock);
  if (parameter == pcan::kChannelCondition) {
    if (!FPresent) {
      value = pcan::kChannelUnavailable;
    } else {
      // A channel this fake initialised itself also reads as occupied, as does one marked occupied
      // elsewhere.
      value = FInitialized || FOccupiedElsewhere ? pcan::kChannelOccupied : pcan::kChannelAvailable;
    }
  } else {
    // Every other parameter reads back the last bus-off auto-reset value given to SetValue.
    value = FBusOffAutoReset;
  }
  return pcan::kOk;
}

uint32_t TFakeCanBus::SetValue(uint16_t, uint8_t parameter, uint32_t value) {
  std::lock_guard lock(FLock);
  // Only the bus-off auto-reset value is stored; other parameters are accepted and dropped.
  if (parameter == pcan::kBusOffAutoReset) FBusOffAutoReset = value;
  return pcan::kOk;
}

uint32_t TFakeCanBus::FilterMessages(uint16_t, uint32_t fromId, uint32_t toId, uint8_t) {
  std::lock_guard lock(FLock);
  // Ranges are only recorded here; Deliver checks them when a frame arrives.
  if (!FInitialized) return pcan::kNotInitialized;
  FFilters.emplace_back(fromId, toId);
  return pcan::kOk;
}

uint32_t TFakeCanBus::Reset(uint16_t) {
  std::lock_guard lock(FLock);
  // Reset empties the receive queue but keeps the ranges and the written frames.
  FInbound.clear();
  return pcan::kOk;
}

uint32_t TFakeCanBus::Read(uint16_t, TPcanMessage& message) {
  std::lock_guard lock(FLock);
  if (!FInitialized) return pcan::kNotInitialized;
  // A forced failure wins over queued frames, which stay queued until FailReads(0) makes reads
  // work again.
  if (FReadFailure != pcan::kOk) return FReadFailure;
  if (FInbound.empty()) return pcan::kQueueEmpty;
  message = FInbound.front();
  FInbound.pop_front();
  return pcan::kOk;
}

uint32_t TFakeCanBus::Write(uint16_t, const TPcanMessage& message) {
  std::lock_guard lock(FLock);
  if (!FInitialized) return pcan::kNotInitialized;
  // Written frames are never cleared here or by Uninitialize; Written returns a copy of all of
  // them.
  FWritten.push_back(message);
  return pcan::kOk;
}

uint32_t TFakeCanBus::Uninitialize(uint16_t) {
  std::lock_guard lock(FLock);
  // Ranges and queued frames go, so a new Initialize starts with no ranges.
  FInitialized = false;
  FFilters.clear();
  FInbound.clear();
  return pcan::kOk;
}

bool TFakeCanBus::WaitReceive(int timeoutMs) {
  std::unique_lock lock(FLock);
  // Also wakes for a forced read failure, so a waiting reader calls Read and sees that status.
  return FArrived.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                           [&] { return !FInbound.empty() || FReadFailure != pcan::kOk; });
}

void TFakeCanBus::SetAdapterPresent(bool present) {
  std::lock_guard lock(FLock);
  FPresent = present;
}

void TFakeCanBus::FailReads(uint32_t status) {
  std::lock_guard lock(FLock);
  FReadFailure = status;
  // Wakes a thread blocked in WaitReceive so it sees the failure at once.
  FArrived.notify_all();
}

void TFakeCanBus::SetOccupiedElsewhere(bool occupied) {
  std::lock_guard lock(FLock);
  FOccupiedElsewhere = occupied;
}

bool TFakeCanBus::Passes(uint32_t id) const {
  // With no ranges recorded nothing passes; the caller holds FLock.
  return std::any_of(FFilters.begin(), FFilters.end(),
                     [&](const auto& range) { return id >= range.first && id <= range.second; });
}

void TFakeCanBus::Deliver(const TPcanMessage& message) {
  std::lock_guard lock(FLock);
  // The adapter's status messages pass every filter.
  if (!FInitialized || ((message.Type & pcan::kMessageStatus) == 0 && !Passes(message.Id))) return;
  FInbound.push_back(message);
  FArrived.notify_all();
}

std::vector<TPcanMessage> TFakeCanBus::Written() const {
  std::lock_guard lock(FLock);
  // The copy is taken under the lock, so a test can inspect it while writes go on.
  return FWritten;
}

bool TFakeCanBus::Initialized() const {
  std::lock_guard lock(FLock);
  return FInitialized;
}

}  // namespace orb
