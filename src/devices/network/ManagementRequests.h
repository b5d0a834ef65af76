#pragma once
// The management requests a network counter takes on its port 1024, one per
// TCP connection, and the registration answer taken apart.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/SocketResult.h"
#include "protocol/QM_CommonTypes.h"

namespace orb {

class TTcpClient;

inline constexpr uint16_t kManagementPort = 1024;
// The registration answer comes at once or not at all.
inline constexpr int kConnectAnswerTimeoutMs = 100;
inline constexpr int kRequestAnswerTimeoutMs = 10'000;
inline constexpr size_t kMaxCommandLength = 255;
inline constexpr size_t kUserTableSize = 16;

// Where the counter sends its data: our address and data-link port.
struct TDataLinkAddress {
  uint32_t address = 0;
  uint16_t port = 0;
};

// "CONNECT", "DISCONN" or "TRYBABY" + user digit + 4 address bytes + ":" +
// 2 port bytes (high first) + CR LF. The digit is id - 1, a blank for 255.
std::string EncodeRequest(std::string_view request, uint8_t userId, const TDataLinkAddress& link);
// "CMD.... " + address bytes + " " + length byte + command; empty when the
// command is longer than kMaxCommandLength.
std::string EncodeCommand(const TDataLinkAddress& link, std::string_view command);

// The hard-feature request of ESP counters: a read of identity index 5.
inline constexpr std::string_view kReadHardFeatureCommand{"\x85" "Ei\x05", 4};

// The registration answer: a line, except that "ab" may carry 2 more bytes
// and a user table of raw addresses, which can hold CR LF and so is read by
// its length first.
struct TConnectAnswer {
  TSocketResult read;
  std::string text;       // the answer without CR LF and without the table
  std::string userTable;  // 16 bytes when the counter sent one
};
TConnectAnswer ReadConnectAnswer(TTcpClient& client, int timeoutMs = kConnectAnswerTimeoutMs);

struct TConnectOutcome {
  TQM_Result code = QM_No_Err;
  std::string message;      // empty on success
  bool disconnectOwed = false;
};
// The code and message of a registration answer; `target` is the counter's
// address and port, `requestedUser` the id asked for (255 any).
TConnectOutcome ClassifyConnectAnswer(const TConnectAnswer& answer, std::string_view target, uint8_t requestedUser);

}  // namespace orb
