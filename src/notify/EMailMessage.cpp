/*
 * Builds and formats plain-text email messages. GeneratePlainEmail checks the sender and a
 * comma-separated recipient list, and blanks control characters in the subject. ComposeEMailText
 * turns a message into header lines with a UTC date and CRLF-ended body lines. A subject with
 * non-ASCII bytes is sent as Base64 encoded words.
 */
#include "notify/EMailMessage.h"

#include <ctime>
#include <string_view>

#include <fmt/format.h>

namespace orb {

namespace {

constexpr size_t kMaxAddressLength = 254;

// Covers CR and LF, so blanked text cannot break a header line.
bool IsControl(char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Replaces with spaces rather than removing, so the length stays the same.
std::string WithoutControls(std::string_view text) {
  std::string clean(text);
  for (char& c : clean) {
    if (IsControl(c)) c = ' ';
  }
  return clean;
}

// Standard Base64 with '=' padding; for example, 4 bytes give 8 characters ending in "==".
std::string Base64(std::string_view bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    // Each pass packs up to three bytes into 24 bits, and missing bytes stay zero.
    uint32_t group = static_cast<uint8_t>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) group |= static_cast<uint8_t>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) group |= static_cast<uint8_t>(bytes[i + 2]);
    out.push_back(kAlphabet[(group >> 18) & 63]);
    out.push_back(kAlphabet[(group >> 12) & 63]);
    out.push_back(i + 1 < bytes.size() ? kAlphabet[(group >> 6) & 63] : '=');
    out.push_back(i + 2 < bytes.size() ? kAlphabet[group & 63] : '=');
  }
  return out;
}

// Encoded words of at most 75 characters: 45 bytes give 60 Base64 digits.
// A cut never falls before a UTF-8 continuation byte, so no character splits.
std::string EncodeHeaderWords(std::string_view text) {
  std::string out;
  while (!text.empty()) {
    // Stops at 1, so even a run of continuation bytes still moves the text forward.
    size_t take = std::min<size_t>(45, text.size());
    while (take < text.size() && take > 1 && (static_cast<unsigned char>(text[take]) & 0xC0) == 0x80) --take;
    // Each further word goes on a continuation line that starts with a space.
    if (!out.empty()) out += "\r\n ";
    out += "=?UTF-8?B?" + Base64(text.substr(0, take)) + "?=";
    text.remove_prefix(take);
  }
  return out;
}

bool IsPlainAscii(std::string_view text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

void AppendBodyLine(std::string& out, std::string_view line) {
  // A line with its own line ends becomes several lines, each ended by CRLF.
  size_t start = 0;
  for (;;) {
    const size_t end = line.find_first_of("\r\n", start);
    out.append(line.substr(start, end - start));
    out += "\r\n";
    if (end == std::string_view::npos) return;
    start = end + 1;
    // CRLF counts as one break, and a lone CR or LF as one each. For example, "a\n\nb" gives "a",
    // "" and "b", while a trailing line end adds no empty line.
    if (line[end] == '\r' && start < line.size() && line[start] == '\n') ++start;
    if (start >= line.size()) return;
  }
}

}  // namespace

// A shape test only: exactly one '@', neither first nor last, no spaces, control characters or
// listed special characters. For example, "a@b" passes.
bool IsValidEMailAddress(std::string_view address) {
  if (address.empty() || address.size() > kMaxAddressLength) return false;
  const size_t at = address.find('@');
  if (at == 0 || at == std::string_view::npos || at + 1 == address.size() ||
      address.find('@', at + 1) != std::string_view::npos) {
    return false;
  }
  for (const char c : address) {
    if (IsControl(c) || std::string_view(" <>()[],;:\\\"").find(c) != std::string_view::npos) return false;
  }
  return true;
}

TEMailMessage GeneratePlainEmail(const std::string& sender, std::string_view recipients,
                                 std::vector<std::string> bodyLines, std::string_view subject) {
  // Blanking control characters keeps the exception text on one line.
  if (!IsValidEMailAddress(sender)) throw EEMailAddressError("invalid sender address: " + WithoutControls(sender));
  TEMailMessage message;
  message.Sender = sender;
  // Empty entries between commas are skipped, so "a@x, ,b@y" gives two recipients. One invalid
  // entry rejects the whole message.
  while (!recipients.empty()) {
    const size_t comma = recipients.find(',');
    const std::string_view address = Trim(recipients.substr(0, comma));
    if (!address.empty()) {
      if (!IsValidEMailAddress(address)) {
        throw EEMailAddressError("invalid recipient address: " + WithoutControls(address));
      }
      message.Recipients.emplace_back(address);
    }
    if (comma == std::string_view::npos) break;
    recipients.remove_prefix(comma + 1);
  }
  if (message.Recipients.empty()) throw EEMailAddressError("no recipient address");
  message.Subject = WithoutControls(subject);
  message.Body = std::move(bodyLines);
  return message;
}

std::string ComposeEMailText(const TEMailMessage& message, std::chrono::system_clock::time_point date,
                             std::string_view messageId) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(date);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::string recipients;
  for (const std::string& address : message.Recipients) {
    if (!recipients.empty()) recipients += ", ";
    recipients += address;
  }
  const std::string subject = WithoutControls(message.Subject);
  // Sender and recipients go in as stored; GeneratePlainEmail's checks keep control characters out
  // of them. Message-ID and content type are blanked here.
  std::string text = fmt::format(
      "Date: {}, {:02} {} {} {:02}:{:02}:{:02} +0000\r\n"
      "Message-ID: <{}>\r\n"
      "From: {}\r\n"
      "To: {}\r\n"
      "Subject: {}\r\n"
      "MIME-Version: 1.0\r\n"
      "Content-Type: {}; charset=utf-8\r\n"
      "Content-Transfer-Encoding: 8bit\r\n"
      "\r\n",
      kDays[utc.tm_wday], utc.tm_mday, kMonths[utc.tm_mon], utc.tm_year + 1900, utc.tm_hour, utc.tm_min,
      utc.tm_sec, WithoutControls(messageId), message.Sender, recipients,
      IsPlainAscii(subject) ? subject : EncodeHeaderWords(subject), WithoutControls(message.ContentType));
  // The body starts after the blank line that ends the header.
  for (const std::string& line : message.Body) AppendBodyLine(text, line);
  return text;
}

}  // namespace orb
