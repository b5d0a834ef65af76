/*
 * Converts between dotted IPv4 text and host-order 32-bit numbers, and resolves names with
 * getaddrinfo restricted to IPv4, keeping only the first result. Each lookup hands its result list
 * to a unique_ptr so freeaddrinfo runs on every return path.
 */
#include "platform/SocketAddress.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <climits>

#include <memory>

#include "platform/NumberFormat.h"

namespace orb {

std::optional<uint32_t> ParseIPv4(std::string_view text) {
  uint32_t address = 0;
  size_t pos = 0;
  for (int part = 0; part < 4; ++part) {
    if (part > 0) {
      if (pos >= text.size() || text[pos] != '.') return std::nullopt;
      ++pos;
    }
    const size_t start = pos;
    uint32_t value = 0;
    // The three-digit cap makes "1234.0.0.0" fail: parsing stops after "123" and the next
    // character is '4', not a dot.
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9' && pos - start < 3) {
      value = value * 10 + static_cast<uint32_t>(text[pos] - '0');
      ++pos;
    }
    if (pos == start || value > 255) return std::nullopt;
    // Earlier parts shift up, so the first part ends in the top byte.
    address = (address << 8) | value;
  }
  if (pos != text.size()) return std::nullopt;
  return address;
}

std::string FormatIPv4(uint32_t address) {
  std::string text;
  for (int shift = 24; shift >= 0; shift -= 8) {
    if (!text.empty()) text += '.';
    text += IntToText((address >> shift) & 0xFF);
  }
  return text;
}

std::optional<uint32_t> ResolveIPv4(const std::string& host) {
  // Dotted text is returned directly without a resolver lookup.
  if (auto address = ParseIPv4(host)) return address;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) return std::nullopt;
  std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> owner(found, &freeaddrinfo);
  const auto* inet = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
  return ntohl(inet->sin_addr.s_addr);
}

std::string LocalHostName() {
  char name[HOST_NAME_MAX + 1] = {};
  // Passing one byte less than the buffer keeps a final zero, so the name stays terminated even if
  // it is truncated.
  if (gethostname(name, sizeof name - 1) != 0) return "localhost";
  return name;
}

std::string LocalHostAddressText() {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const int code = getaddrinfo(LocalHostName().c_str(), nullptr, &hints, &found);
  // A failed lookup returns gai_strerror's text in place of an address.
  if (code != 0 || found == nullptr) return code != 0 ? gai_strerror(code) : "no address";
  std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> owner(found, &freeaddrinfo);
  return FormatIPv4(ntohl(reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr.s_addr));
}

}  // namespace orb
