/*
 * Builds the byte strings of management requests and commands for a counter. It reads the
 * counter's answer to a connect request from the TCP client and maps that answer to a result code
 * with a message.
 */
#include "devices/network/ManagementRequests.h"

#include "platform/NumberFormat.h"
#include "platform/TcpClient.h"

namespace orb {

namespace {

constexpr size_t kMaxAnswerLength = 256;

// Four address bytes, highest first, then a colon and the port as two big-endian bytes; port 80
// gives bytes 0 and 80.
void AppendLinkAddress(std::string& out, const TDataLinkAddress& link) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((link.address >> shift) & 0xFF);
  out += ':';
  out += static_cast<char>(link.port >> 8);
  out += static_cast<char>(link.port & 0xFF);
}

}  // namespace

std::string EncodeRequest(std::string_view request, uint8_t userId, const TDataLinkAddress& link) {
  std::string bytes(request);
  // User 255 is sent as a space; any other user is sent as the digit of (userId - 1) mod 10, so
  // users 1 and 11 both give '0'.
  bytes += userId == 255 ? ' ' : static_cast<char>('0' + (userId - 1) % 10);
  AppendLinkAddress(bytes, link);
  bytes += "\r\n";
  return bytes;
}

std::string EncodeCommand(const TDataLinkAddress& link, std::string_view command) {
  // An empty result marks a command longer than kMaxCommandLength; the length goes out as a single
  // byte before the command.
  if (command.size() > kMaxCommandLength) return {};
  std::string bytes = "CMD.... ";
  AppendLinkAddress(bytes, link);
  bytes += ' ';
  bytes += static_cast<char>(command.size());
  bytes += command;
  return bytes;
}

TConnectAnswer ReadConnectAnswer(TTcpClient& client, int timeoutMs) {
  TConnectAnswer answer;
  // The first two bytes decide the form: CR LF alone is an empty answer, a letter and CR is a
  // one-letter answer, and "ab" may carry a user table before the rest of the line.
  answer.read = client.ReadExact(answer.text, 2, timeoutMs);
  if (!answer.read.Ok()) return answer;
  if (answer.text == "\r\n") {
    answer.text.clear();
    return answer;
  }
  if (answer.text[1] == '\r') {  // a one-letter answer
    std::string lineFeed;
    answer.read = client.ReadExact(lineFeed, 1, timeoutMs);
    answer.text.resize(1);
    return answer;
  }
  if (answer.text == "ab") {
    std::string next;
    answer.read = client.ReadExact(next, 2, timeoutMs);
    if (!answer.read.Ok() || next == "\r\n") return answer;
    answer.text += next;
    answer.read = client.ReadExact(answer.userTable, kUserTableSize, timeoutMs);
    if (!answer.read.Ok()) return answer;
  }
  std::string rest;
  answer.read = client.ReadLine(rest, kMaxAnswerLength, timeoutMs);
  answer.text += rest;
  return answer;
}

TConnectOutcome ClassifyConnectAnswer(const TConnectAnswer& answer, std::string_view target, uint8_t requestedUser) {
  const std::string_view text = answer.text;
  if (text == "ok") return {};
  if (text.empty()) return {QM_Err_RequestTimeout, "CONNECT-Request timed out"};
  if (text == "sv") return {QM_Err_AlreadyConnected, "Already connected", true};
  if (text == "ta" || text.starts_with("fe"))
    return {QM_Err_RepeatRequest, "Please repeat CONNECT-Request(" + answer.text + ")"};
  // Any answer starting with "ab" is QM_TooManyUser; requestedUser 255 is reported as too many
  // users, and any other user as already in use.
  if (text.starts_with("ab")) {
    const std::string reason =
        requestedUser == 255 ? "Too many users" : "UserID " + IntToText(requestedUser) + " already in use";
    return {QM_TooManyUser, "CONNECT-Request to " + std::string(target) + " failed: " + reason};
  }
  return {QM_Err_RequestDenied, "CONNECT-Request to " + std::string(target) + " failed: " + answer.text};
}

}  // namespace orb
