/*
 * Gathers standalone text helpers for the protocol: hex and control-byte texts, the archive time
 * stamp "YYYYMMDD_hhmmss", clock rounding, IPv4 conversions in text, byte and integer forms, size
 * and fraction texts, splitting and word wrapping, feature-bit descriptions and lists of 4-byte
 * frequencies. The IPv4 functions share ParseIPv4, which checks and splits "a.b.c.d", and
 * JoinIPv4, which writes it back. Digits are checked with AllDigits before TryTextToInt32, so
 * signs and blanks inside numbers are refused.
 */
#include "protocol/QM_TextUtils.h"

#include <algorithm>
#include <cmath>

#include "protocol/ByteOrder.h"

namespace orb {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool AllDigits(std::string_view text) { return std::all_of(text.begin(), text.end(), IsDigit); }

// Returns -1 for anything that is not a hex digit, in either case, which HexToBytes uses to reject
// its input.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Only blanks are removed. Text made only of blanks becomes empty.
std::string_view TrimBlanks(std::string_view text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// The four parts of "a.b.c.d", each 0..255, in text order.
std::optional<std::array<uint8_t, 4>> ParseIPv4(std::string_view text) {
  // Parts of 1 to 3 digits are accepted, with leading zeros allowed: "010" gives 10. The fourth
  // part takes the whole rest, so "1.2.3.4.5" fails on "4.5".
  text = TrimBlanks(text);
  std::array<uint8_t, 4> parts{};
  for (size_t i = 0; i < 4; ++i) {
    const size_t dot = i < 3 ? text.find('.') : text.size();
    if (dot == std::string_view::npos) return std::nullopt;
    const std::string_view part = text.substr(0, dot);
    int32_t value = 0;
    if (part.empty() || part.size() > 3 || !AllDigits(part) || !TryTextToInt32(part, value) ||
        value > 255) {
      return std::nullopt;
    }
    parts[i] = static_cast<uint8_t>(value);
    // The min keeps remove_prefix within the text after the fourth part, where `dot` is the text's
    // size.
    text.remove_prefix(std::min(dot + 1, text.size()));
  }
  return parts;
}

std::string JoinIPv4(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
  std::string text;
  for (const uint8_t part : {a, b, c, d}) {
    if (!text.empty()) text += '.';
    AppendIntText(text, part);
  }
  return text;
}

}  // namespace

// ---- Hex ------------------------------------------------------------------

void AppendBytesAsHex(std::string& out, std::string_view bytes) {
  // Resizes once, then writes two uppercase digits per byte, high nibble first. For example bytes
  // 0A FF give "0AFF".
  constexpr std::string_view kDigits = "0123456789ABCDEF";
  const size_t start = out.size();
  out.resize(start + 2 * bytes.size());
  char* at = out.data() + start;
  for (const char byte : bytes) {
    const auto value = static_cast<uint8_t>(byte);
    *at++ = kDigits[value >> 4];
    *at++ = kDigits[value & 0xF];
  }
}

std::string BytesToHex(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size() * 2);
  AppendBytesAsHex(text, bytes);
  return text;
}

namespace {
// Bytes from 0x80 upward are not control bytes.
bool IsControlByte(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte < 0x20 || byte == 0x7F;
}
}  // namespace

bool HasControlBytes(std::string_view text) {
  return std::any_of(text.begin(), text.end(), IsControlByte);
}

// Each control byte becomes a lowercase escape, such as "\r" to "\x0d".
std::string EscapeControlBytes(std::string_view text) {
  constexpr std::string_view kDigits = "0123456789abcdef";
  std::string escaped;
  escaped.reserve(text.size());
  for (const char c : text) {
    if (!IsControlByte(c)) {
      escaped += c;
      continue;
    }
    const auto byte = static_cast<unsigned char>(c);
    escaped += "\\x";
    escaped += kDigits[byte >> 4];
    escaped += kDigits[byte & 0xF];
  }
  return escaped;
}

std::string UInt64ToHexInMemoryOrder(uint64_t value) {
  uint8_t bytes[8];
  // Bytes are stored little-endian, so 0x0102030405060708 gives "0807060504030201".
  StoreLE<uint64_t>(bytes, value);
  return BytesToHex(std::string_view(reinterpret_cast<const char*>(bytes), 8));
}

std::string HexToBytes(std::string_view hex) {
  std::string bytes;
  // An odd length or any non-hex character yields an empty string, never a partial result.
  if (hex.size() % 2 != 0) return bytes;
  bytes.reserve(hex.size() / 2);
  for (size_t i = 0; i < hex.size(); i += 2) {
    const int high = HexValue(hex[i]);
    const int low = HexValue(hex[i + 1]);
    if (high < 0 || low < 0) return std::string();
    bytes += static_cast<char>(high * 16 + low);
  }
  return bytes;
}

// The first four bytes are copied as they are, then each full group of 8 bytes is written like
// "0011-2233-4455-6677 ". A trailing group shorter than 8 bytes is left out.
std::string EspBlockDump(std::string_view block) {
  std::string text(block.substr(0, 4));
  text += ' ';
  const std::string_view rest = block.substr(std::min<size_t>(4, block.size()));
  for (size_t group = 0; group + 8 <= rest.size(); group += 8) {
    for (size_t i = 0; i < 8; ++i) {
      AppendIntHex(text, static_cast<uint8_t>(rest[group + i]), 2);
      if (i == 1 || i == 3 || i == 5) text += '-';
    }
    text += ' ';
  }
  return text;
}

// ---- Time -----------------------------------------------------------------

std::string ArchiveTimeToText(TDateTime value) { return DateTimeToCompactText(value); }

TDateTime ArchiveTimeFromText(std::string_view text) {
  const auto fail = [&]() {
    return EConvertError("Invalid archiv data time string: " + std::string(text));
  };
  // Layout and digits are checked first, which is why the results of TryTextToInt32 below are not
  // looked at.
  if (text.size() != 15 || text[8] != '_' || !AllDigits(text.substr(0, 8)) ||
      !AllDigits(text.substr(9))) {
    throw fail();
  }
  const auto number = [&](size_t at, size_t length) {
    int32_t value = 0;
    TryTextToInt32(text.substr(at, length), value);
    return value;
  };
  TDateTimeParts parts;
  parts.Year = number(0, 4);
  parts.Month = number(4, 2);
  parts.Day = number(6, 2);
  parts.Hour = number(9, 2);
  parts.Minute = number(11, 2);
  parts.Second = number(13, 2);
  TDateTime value;
  // Out-of-range fields such as month 13 fail encoding and throw the same EConvertError.
  if (!TryEncodeDateTime(parts, value)) throw fail();
  return value;
}

TDateTime CurrentUtc(const IClock& clock, bool withMilliseconds) {
  const TDateTime now = clock.NowUtc();
  if (withMilliseconds) return now;
  const int64_t ms = DateTimeToUnixMs(now);
  // The double modulo keeps the remainder non-negative, so times before 1970 also round down:
  // -1500 ms gives -2000.
  return DateTimeFromUnixMs(ms - (((ms % 1000) + 1000) % 1000));
}

namespace {

// A change that makes no valid time, such as minute 60, returns the input unchanged.
template <typename Change>
TDateTime ReplacePart(TDateTime time, Change change) {
  TDateTimeParts parts = DecodeDateTime(time);
  change(parts);
  TDateTime changed;
  return TryEncodeDateTime(parts, changed) ? changed : time;
}

}  // namespace

TDateTime ReplaceMinutes(TDateTime time, int minutes) {
  return ReplacePart(time, [&](TDateTimeParts& parts) { parts.Minute = minutes; });
}

TDateTime ReplaceSeconds(TDateTime time, int seconds) {
  return ReplacePart(time, [&](TDateTimeParts& parts) { parts.Second = seconds; });
}

// ---- IPv4 -----------------------------------------------------------------

std::string IPv4ToText(uint32_t address) {
  return JoinIPv4(static_cast<uint8_t>(address >> 24), static_cast<uint8_t>(address >> 16),
                  static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(address));
}

std::string IPv4ToTextReversed(uint32_t address) { return IPv4ToText(SwapBytes32(address)); }

std::optional<uint32_t> IPv4FromText(std::string_view text) {
  const auto parts = ParseIPv4(text);
  if (!parts) return std::nullopt;
  return uint32_t{(*parts)[0]} | (uint32_t{(*parts)[1]} << 8) | (uint32_t{(*parts)[2]} << 16) |
         (uint32_t{(*parts)[3]} << 24);
}

std::string IPv4ToBytes(std::string_view text) {
  const auto parts = ParseIPv4(text);
  if (!parts) return std::string();
  // Yields the four bytes in text order, or an empty string when parsing fails.
  return std::string(reinterpret_cast<const char*>(parts->data()), parts->size());
}

std::string IPv4FromBytes(std::string_view bytes) {
  // Any size other than 4 yields an empty string.
  if (bytes.size() != 4) return std::string();
  return JoinIPv4(static_cast<uint8_t>(bytes[0]), static_cast<uint8_t>(bytes[1]),
                  static_cast<uint8_t>(bytes[2]), static_cast<uint8_t>(bytes[3]));
}

bool IsValidIPv4(std::string_view text) {
  return std::count(text.begin(), text.end(), '.') == 3 && ParseIPv4(text).has_value();
}

bool IsValidIPv4AndPort(std::string_view text) {
  // The last ":" splits the text. The port must be 1 to 5 digits and below 65536, so port 0
  // passes.
  const size_t colon = text.rfind(':');
  if (colon == std::string_view::npos) return false;
  const std::string_view port = TrimBlanks(text.substr(colon + 1));
  int32_t value = 0;
  return IsValidIPv4(text.substr(0, colon)) && !port.empty() && port.size() <= 5 &&
         AllDigits(port) && TryTextToInt32(port, value) && value < 65536;
}

// ---- Sizes and plain text ---------------------------------------------------

std::string ByteSizeText(uint64_t bytes, const NumberFormat& format) {
  std::string text;
  // Exactly 1024 stays in bytes and 1048576 is still KB, as "1024.00 KB" with the format's
  // separator. Only larger sizes switch to MB.
  if (bytes <= 1024) {
    AppendIntText(text, static_cast<int64_t>(bytes));
    text += " Bytes";
  } else if (bytes > 1048576) {
    AppendFloatFixed(text, static_cast<double>(bytes) / 1048576.0, 2, format);
    text += " MB";
  } else {
    AppendFloatFixed(text, static_cast<double>(bytes) / 1024.0, 2, format);
    text += " KB";
  }
  return text;
}

int FractionDigitCount(std::string_view text) {
  // Counts the digits right after the first "." or ",", so "12.345e3" gives 3.
  const size_t separator = text.find_first_of(".,");
  if (separator == std::string_view::npos) return 0;
  int count = 0;
  for (size_t i = separator + 1; i < text.size() && IsDigit(text[i]); ++i) ++count;
  return count;
}

// Removes every byte up to 0x20, blanks included, from both ends.
std::string_view TrimControl(std::string_view text) {
  while (!text.empty() && static_cast<uint8_t>(text.front()) <= 0x20) text.remove_prefix(1);
  while (!text.empty() && static_cast<uint8_t>(text.back()) <= 0x20) text.remove_suffix(1);
  return text;
}

std::string RemoveChar(std::string_view text, char c) {
  std::string result;
  result.reserve(text.size());
  for (const char ch : text) {
    if (ch != c) result += ch;
  }
  return result;
}

std::string ReplaceLineBreaks(std::string_view text, char replacement) {
  std::string result(text);
  std::replace_if(
      result.begin(), result.end(), [](char c) { return c == '\r' || c == '\n'; }, replacement);
  return result;
}

std::vector<std::string> SplitText(std::string_view text, std::string_view separator) {
  std::vector<std::string> parts;
  // An empty separator yields the whole text as one part. Otherwise n separators give n+1 parts,
  // empty ones included, so "" gives one empty part.
  if (separator.empty()) {
    parts.emplace_back(text);
    return parts;
  }
  size_t start = 0;
  while (true) {
    const size_t found = text.find(separator, start);
    if (found == std::string_view::npos) break;
    parts.emplace_back(text.substr(start, found - start));
    start = found + separator.size();
  }
  parts.emplace_back(text.substr(start));
  return parts;
}

std::vector<std::string> WordWrap(std::string_view text, int width) {
  std::vector<std::string> lines;
  std::string line;
  size_t at = 0;
  while (at < text.size()) {
    const size_t wordStart = text.find_first_not_of(' ', at);
    if (wordStart == std::string_view::npos) break;
    const size_t wordEnd = std::min(text.find(' ', wordStart), text.size());
    const std::string_view word = text.substr(wordStart, wordEnd - wordStart);
    // A word longer than `width` is kept whole on its own line. For example, width 10 and "aaa bbb
    // cccc" give "aaa bbb" and "cccc".
    if (!line.empty() && static_cast<int>(line.size() + 1 + word.size()) > width) {
      lines.push_back(std::move(line));
      line.clear();
    }
    if (!line.empty()) line += ' ';
    line += word;
    at = wordEnd;
  }
  // Empty or all-blank text still yields one empty line.
  if (!line.empty() || lines.empty()) lines.push_back(std::move(line));
  return lines;
}

// ---- Counter texts ----------------------------------------------------------

std::string ColdfireFeatureText(int feature) {
  if (feature == -1) return "unknown";
  const auto bit = [&](int n) { return (feature >> n) & 1; };
  // The base name comes from the first set bit among 0, 3 and 1, in that order. For example 0x4005
  // (bits 0, 2 and 14) gives "ORC, S, F".
  std::string text = bit(0) ? "ORC" : bit(3) ? "OR40" : bit(1) ? "LTV" : "";
  if (bit(2)) text += ", S";
  if (bit(1)) text += ", U";
  for (int n = 4; n <= 7; ++n) {
    if (bit(n)) {
      text += ", Bit";
      AppendIntText(text, n);
    }
  }
  if (bit(14)) text += ", F";
  return text;
}

std::string EspFeatureText(int feature) {
  if (feature == -1) return "unknown";
  const auto bit = [&](int n) { return (feature >> n) & 1; };
  // For example 0x15 (bits 0, 2 and 4) gives "ORC, SWC, analog".
  std::string text = bit(0) ? "ORC" : bit(1) ? "LTV" : "";
  static constexpr std::pair<int, std::string_view> kFlags[] = {
      {2, ", SWC"}, {1, ", LTV"},       {3, ", serial"}, {4, ", analog"},
      {5, ", CAN"}, {6, ", static IP"}, {7, ", Bit7"}};
  for (const auto& [n, name] : kFlags) {
    if (bit(n)) text += name;
  }
  return text;
}

int FrequencyDecimals(double frequency) {
  // For example 1000000 gives 9 decimals and 40000000 gives 7.
  const double magnitude = std::fabs(frequency);
  if (magnitude > 32768000) return 7;
  if (magnitude > 4096000) return 8;
  if (magnitude > 512000) return 9;
  if (magnitude > 32000) return 10;
  return 11;
}

int FourByteFrequencies(std::string_view bytes, double factor, TQM_Doubles& values) {
  // A block made only of 0x00 or only of 0xFF bytes turns every value into 0. A single word of -1
  // does the same for that value alone.
  const bool allSame =
      !bytes.empty() && (bytes.find_first_not_of('\0') == std::string_view::npos ||
                         bytes.find_first_not_of('\xFF') == std::string_view::npos);
  // Bytes beyond the last full 4-byte word are ignored, and the count returned is the number of
  // values set.
  const size_t count = std::min(bytes.size() / 4, values.size());
  for (size_t i = 0; i < count; ++i) {
    const auto value =
        static_cast<int32_t>(LoadBE32(reinterpret_cast<const uint8_t*>(bytes.data()) + 4 * i));
    // Each word is read as a signed big-endian value. For example 00 0F 42 40 with factor 1000
    // gives 1000.0.
    values[i] = allSame || value == -1 ? 0.0 : value / factor;
  }
  return static_cast<int>(count);
}

std::string FourByteFrequencyList(std::string_view bytes, double factor,
                                  const NumberFormat& format) {
  TQM_Doubles values{};
  const int count = FourByteFrequencies(bytes, factor, values);
  std::string text;
  for (int i = 0; i < count; ++i) {
    // Each value is 14 characters wide with 3 decimals and is followed by ";", the last one
    // included.
    text += FloatToFixedWidth(values[static_cast<size_t>(i)], 14, 3, format);
    text += ';';
  }
  return text;
}

}  // namespace orb
