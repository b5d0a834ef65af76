#pragma once
// IPv4 addresses as the transports use them: a host-order 32-bit number,
// its dotted text and name resolution.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orb {

// "a.b.c.d" with four numbers 0..255 and nothing else; otherwise empty.
std::optional<uint32_t> ParseIPv4(std::string_view text);
std::string FormatIPv4(uint32_t address);
// A dotted address or a host name resolved to its first IPv4 address.
std::optional<uint32_t> ResolveIPv4(const std::string& host);

// The local host name as the system reports it ("localhost" when it cannot).
std::string LocalHostName();
// The first IPv4 address of the local host name; when it has none, the
// lookup's error text.
std::string LocalHostAddressText();

}  // namespace orb
