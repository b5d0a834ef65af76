/*
 * Takes apart the version texts a counter sends. VersionStringOf cuts the text out of a message,
 * ParseColdfireVersion and ParseEspVersion read the two layouts field by field, and VersionUserId
 * and VersionSerialNumber each pick out one value. No state is kept. A malformed part leaves -1,
 * an empty text or nullopt behind, and in the ESP form it also adds a complaint; nothing throws.
 */
#include "devices/DeviceVersion.h"

#include <array>
#include <cstdint>
#include <limits>
#include <utility>

#include "platform/NumberFormat.h"
#include "protocol/QM_TextUtils.h"

namespace orb {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Only blanks are trimmed; an all-blank text gives an empty view.
std::string_view Trim(std::string_view text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// The leading decimal digits of `text` (at most 9, so the value fits).
std::optional<int> LeadingNumber(std::string_view text, size_t& length) {
  // At most 9 digits are taken, so the value stays below 10^9 and fits an int32. `length` reports
  // how many digits were consumed: "123abc" gives 123 with length 3, and "1234567890" gives
  // 123456789 with length 9.
  length = 0;
  while (length < text.size() && length < 9 && IsDigit(text[length])) ++length;
  int32_t value = 0;
  if (length == 0 || !TryTextToInt32(text.substr(0, length), value)) return std::nullopt;
  return value;
}

std::optional<uint32_t> HexNumber(std::string_view text) {
  uint32_t value = 0;
  // Blanks around the hex digits are ignored.
  if (!TryHexTextToUInt32(Trim(text), value)) return std::nullopt;
  return value;
}

uint16_t ModelFeature(std::string_view model) {
  constexpr std::array<std::pair<std::string_view, uint16_t>, 5> kModels = {{
      {"ORC:", 0x0001},
      {"OR40:", 0x0008},
      {"LTV:", 0x0002},
      {"ORD:", 0x2001},
      {"RawORC:", 0x0001},
  }};
  for (const auto& [name, feature] : kModels) {
    // The model, colon included, must match an entry exactly; any other model gets 0x8000.
    if (model == name) return feature;
  }
  return 0x8000;
}

}  // namespace

std::string_view VersionStringOf(std::string_view payload) {
  const size_t at = payload.find("VERSION");
  if (at == std::string_view::npos) return {};
  // The text starts one character after "VERSION" (at + 8). The start is clamped to the end, so a
  // payload that ends in "VERSION" gives an empty view.
  std::string_view text = payload.substr(std::min(payload.size(), at + 8));
  while (!text.empty() && static_cast<unsigned char>(text.back()) < 0x20) text.remove_suffix(1);
  return text;
}

TColdfireVersion ParseColdfireVersion(std::string_view text) {
  TColdfireVersion version;
  version.Text.assign(text);
  const size_t colon = text.find(": ");
  // Without ": ", only Text is filled and HasModel stays false.
  if (colon == std::string_view::npos) return version;
  version.HasModel = true;
  // The model is the text up to and including the colon, such as "ORC:".
  version.HardFeature = ModelFeature(Trim(text.substr(0, colon + 1)));
  const std::string_view rest = text.substr(colon + 2);
  size_t digits = 0;
  // The firmware number is the run of digits right after ": ". For "ORC: 52US CF 240101 / ..."
  // this gives 52, the flags "US " and the date "240101".
  version.Version = LeadingNumber(rest, digits).value_or(-1);
  const size_t cf = rest.find("CF ");
  // The flags are read between the digits and "CF ". With no "CF ", they run to the end of the
  // text, so letters in later parts count as flags too.
  const std::string_view flags =
      rest.substr(digits, cf == std::string_view::npos ? std::string_view::npos : cf - digits);
  for (const char flag : flags) {
    if (flag == 'U') version.HardFeature |= 0x0002;
    if (flag == 'S') version.HardFeature |= 0x0004;
    if (flag == 'F') version.HardFeature |= 0x4000;
  }
  if (cf != std::string_view::npos) {
    const std::string_view date = rest.substr(cf + 3);
    version.FirmwareDate.assign(date.substr(0, date.find(' ')));
  }
  // The split is on "/" alone and each part is trimmed; part 1 is the FPGA version.
  const std::vector<std::string> parts = SplitText(text, "/");
  if (parts.size() > 1) version.FPGAVersion.assign(Trim(parts[1]));
  if (version.Version > 39) {
    // For firmware above 39, the first part from index 2 onward that reads as hex becomes the
    // serial number.
    for (size_t i = 2; i < parts.size() && !version.SerialNumber; ++i) {
      version.SerialNumber = HexNumber(parts[i]);
    }
  }
  if (version.Version > 49 && parts.size() > 4) version.IP.assign(Trim(parts[3]));
  return version;
}

TEspVersion ParseEspVersion(std::string_view text) {
  TEspVersion version;
  // The first five parts, as views: the fields after them are not read.
  constexpr std::string_view kSeparator = " / ";
  std::array<std::string_view, 5> fields{};
  size_t count = 0;
  // At most five fields are taken; a text without a separator gives a single field and a count of
  // 1.
  for (std::string_view rest = text; count < fields.size();) {
    const size_t found = rest.find(kSeparator);
    fields[count++] = rest.substr(0, found);
    if (found == std::string_view::npos) break;
    rest.remove_prefix(found + kSeparator.size());
  }
  const auto complain = [&](std::string_view what, std::string_view value) {
    version.Complaints.push_back("invalid " + std::string(what) + "=" + std::string(value));
  };
  version.HardFeatureText.assign(fields[0]);

  // Field 1 holds the serial number in hex, a blank, then a decimal user id from 0 to 255; each
  // bad half adds its own complaint.
  if (count > 1) {
    const std::string_view ids = fields[1];
    const size_t blank = ids.find(' ');
    version.SerialNumber = HexNumber(ids.substr(0, blank));
    if (!version.SerialNumber) complain("SerialNumber", ids);
    int32_t user = 0;
    if (blank != std::string_view::npos && TryTextToInt32(ids.substr(blank + 1), user) &&
        user >= 0 && user <= 255) {
      version.UserId = user;
    } else {
      complain("UserID", ids);
    }
  }

  if (count > 2) {
    const std::string_view fw = fields[2];
    const size_t dash = fw.find('-');
    // The field needs the "FW: " prefix and a dash. "FW: x-3.12 20240101" gives major 3, minor 12,
    // Version 312 and the date "20240101".
    if (fw.substr(0, 4) != "FW: " || dash == std::string_view::npos) {
      complain("FW", fw);
    } else {
      version.FirmwareText.assign(fw.substr(4));
      const std::string_view number = fw.substr(dash + 1);
      size_t majorLength = 0;
      const std::optional<int> major = LeadingNumber(number, majorLength);
      size_t minorLength = 0;
      const std::optional<int> minor =
          major && majorLength < number.size() && number[majorLength] == '.'
              ? LeadingNumber(number.substr(majorLength + 1), minorLength)
              : std::nullopt;
      // A version beyond the int range is no firmware number but noise.
      if (!minor || 100 * static_cast<int64_t>(*major) + *minor > std::numeric_limits<int>::max()) {
        complain("FW", fw);
      } else {
        version.Major = *major;
        version.Minor = *minor;
        // Valid() checks Minor, so only this branch makes the version valid.
        version.Version = 100 * *major + *minor;
        version.FirmwareDate.assign(Trim(number.substr(majorLength + 1 + minorLength)));
      }
    }
  }

  if (count > 3) {
    if (fields[3].substr(0, 3) == "HW:") {
      version.FPGAVersion.assign(Trim(fields[3].substr(3)));
    } else {
      complain("HW", fields[3]);
    }
  }

  if (count > 4) {
    // The IP is hex after "IP: " and is written out least significant byte first.
    const std::optional<uint32_t> address =
        fields[4].substr(0, 4) == "IP: " ? HexNumber(fields[4].substr(4)) : std::nullopt;
    if (address) {
      version.IP = IPv4ToTextReversed(*address);
    } else {
      complain("IP", fields[4]);
    }
  }
  return version;
}

std::optional<uint8_t> VersionUserId(std::string_view text) {
  const size_t user = text.find("User");
  if (text.find("VERSION") == std::string_view::npos || user == std::string_view::npos ||
      user + 4 >= text.size() || !IsDigit(text[user + 4])) {
    return std::nullopt;
  }
  return static_cast<uint8_t>(text[user + 4] - '0');
}

std::optional<uint32_t> VersionSerialNumber(std::string_view text) {
  if (text.find("VERSION") == std::string_view::npos) return std::nullopt;
  // This split is on " / " with its blanks, unlike ParseColdfireVersion, and part 2 is read as
  // hex.
  const std::vector<std::string> parts = SplitText(text, " / ");
  if (parts.size() < 3) return std::nullopt;
  return HexNumber(parts[2]);
}

}  // namespace orb
