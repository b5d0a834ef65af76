/*
 * Checks whether an IPv4 host answers. It first tries an unprivileged ICMP datagram socket, then a
 * raw ICMP socket, and when neither may be opened it tries a TCP connect to the configured probe
 * port. Echo picks the method again on every call. EchoIcmp builds and sends a 16-byte echo
 * request and polls for a matching reply until the timeout. ProbeTcp maps connect outcomes onto
 * the same status numbers. An atomic flag limits the fallback callback to one message per pinger,
 * and a static counter shared by all pingers supplies the sequence numbers.
 */
#include "platform/Pinger.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/ip_icmp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "platform/NumberFormat.h"
#include "platform/TcpClient.h"

namespace orb {

namespace {

// Written into every request, but only replies on raw sockets are checked against it.
constexpr uint16_t kEchoIdentifier = 0x4F52;

// Internet checksum: sums big-endian 16-bit words, treats an odd last byte as the high byte of a
// final word, folds carries back into 16 bits and complements. For the bytes 08 00 00 00 the sum
// is 0x0800, which gives 0xF7FF.
uint16_t Checksum(const uint8_t* bytes, size_t length) {
  uint32_t sum = 0;
  for (size_t i = 0; i + 1 < length; i += 2) sum += static_cast<uint32_t>(bytes[i] << 8 | bytes[i + 1]);
  if (length % 2 != 0) sum += static_cast<uint32_t>(bytes[length - 1] << 8);
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<uint16_t>(~sum);
}

// These errors mean the socket kind is not allowed or not supported, so Echo moves on to the next
// method instead of reporting the host as unreachable.
bool PermissionRefused(int error) { return error == EACCES || error == EPERM || error == EPROTONOSUPPORT; }

}  // namespace

std::string TEchoResult::StatusText() const {
  switch (status) {
    case kEchoSuccess: return "Success";
    case kEchoTimedOut: return "The request timed out.";
    case kEchoDestinationHostUnreachable: return "The destination host was unreachable.";
    // For example, status 5 gives "Unknown status 5".
    default: return "Unknown status " + IntToText(status);
  }
}

TSystemPinger::TSystemPinger(uint16_t probePort, std::function<void(const std::string&)> onFallback)
    : FProbePort(probePort), FOnFallback(std::move(onFallback)) {}

TEchoResult TSystemPinger::Echo(uint32_t address, int timeoutMs) {
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
  if (fd >= 0) {
    const TEchoResult result = EchoIcmp(fd, false, address, timeoutMs);
    close(fd);
    return result;
  }
  // Any other error opening the datagram socket ends the call as unreachable without trying
  // further methods.
  if (!PermissionRefused(errno)) return {kEchoDestinationHostUnreachable};
  fd = socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
  const bool raw = fd >= 0;
  // The exchange lets only the first fallback report, even across threads. Later calls still fall
  // back, but silently.
  if (FOnFallback && !FFallbackTold.exchange(true))
    FOnFallback(raw ? "ICMP datagram sockets not permitted -> raw ICMP"
                    : "ICMP not permitted -> TCP connect to port " + IntToText(FProbePort) + " as reachability probe");
  // No socket was opened, so there is nothing to close on this path.
  if (!raw) return ProbeTcp(address, timeoutMs);
  const TEchoResult result = EchoIcmp(fd, true, address, timeoutMs);
  close(fd);
  return result;
}

TEchoResult TSystemPinger::EchoIcmp(int fd, bool raw, uint32_t address, int timeoutMs) {
  // Static, so all pingers share one sequence, which wraps from 65535 to 0.
  static std::atomic<uint16_t> nextSequence{1};
  const uint16_t sequence = nextSequence++;
  // An 8-byte ICMP header plus 8 zero payload bytes. The checksum is computed while its own field
  // is still zero and then stored big-endian in bytes 2 and 3.
  std::array<uint8_t, 16> request{};
  request[0] = ICMP_ECHO;
  request[4] = kEchoIdentifier >> 8;
  request[5] = kEchoIdentifier & 0xFF;
  request[6] = static_cast<uint8_t>(sequence >> 8);
  request[7] = static_cast<uint8_t>(sequence);
  const uint16_t sum = Checksum(request.data(), request.size());
  request[2] = static_cast<uint8_t>(sum >> 8);
  request[3] = static_cast<uint8_t>(sum);
  sockaddr_in peer{};
  peer.sin_family = AF_INET;
  peer.sin_addr.s_addr = htonl(address);
  // Only host- or network-unreachable send errors report unreachable; any other send error reports
  // timed out.
  if (sendto(fd, request.data(), request.size(), 0, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) < 0)
    return {errno == EHOSTUNREACH || errno == ENETUNREACH ? kEchoDestinationHostUnreachable : kEchoTimedOut};
  // The deadline is fixed once, so replies that are read and skipped do not extend the total wait.
  const int64_t deadline = SocketNowMs() + timeoutMs;
  for (;;) {
    const int64_t left = deadline - SocketNowMs();
    pollfd entry{fd, POLLIN, 0};
    // A poll failure, including an interrupted poll, also ends the call as timed out.
    if (left <= 0 || poll(&entry, 1, static_cast<int>(left)) <= 0) return {kEchoTimedOut};
    std::array<uint8_t, 1500> reply;
    sockaddr_in from{};
    socklen_t fromLength = sizeof from;
    const ssize_t got = recvfrom(fd, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
    if (got <= 0) continue;
    size_t at = 0;
    if (raw) {
      // The low nibble of the first byte counts 32-bit words: 0x45 gives an offset of 20.
      at = static_cast<size_t>(reply[0] & 0x0F) * 4;  // behind the IP header
      // Eight ICMP header bytes must follow the IP header before type, identifier and sequence can
      // be read.
      if (at + 8 > static_cast<size_t>(got)) continue;
    } else if (got < 8) {
      continue;
    }
    const uint8_t type = reply[at];
    // Any destination-unreachable message received during the wait ends it as unreachable.
    if (type == ICMP_DEST_UNREACH) return {kEchoDestinationHostUnreachable};
    if (type != ICMP_ECHOREPLY) continue;
    // Read big-endian from bytes 6 and 7, mirroring how the request wrote it.
    const uint16_t replySequence = static_cast<uint16_t>(reply[at + 6] << 8 | reply[at + 7]);
    const uint16_t replyId = static_cast<uint16_t>(reply[at + 4] << 8 | reply[at + 5]);
    // The kernel sets the identifier of datagram echoes itself.
    if (replySequence == sequence && (!raw || replyId == kEchoIdentifier) && ntohl(from.sin_addr.s_addr) == address)
      return {kEchoSuccess};
  }
}

// A refused connection still proves the host answered, so it counts as success. ETIMEDOUT, which
// Connect also produces when its own wait expires, maps to timed out, and every other failure maps
// to unreachable.
TEchoResult TSystemPinger::ProbeTcp(uint32_t address, int timeoutMs) {
  TTcpClient probe;
  const TSocketResult connected = probe.Connect(address, FProbePort, timeoutMs);
  if (connected.Ok() || connected.errorNumber == ECONNREFUSED) return {kEchoSuccess};
  if (connected.errorNumber == ETIMEDOUT) return {kEchoTimedOut};
  return {kEchoDestinationHostUnreachable};
}

}  // namespace orb
