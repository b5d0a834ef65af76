/*
 * Maps a counter's flash variables to an editable configuration form and back. GroupsFor decides
 * from the ESP flag, the firmware and the hardware features which field groups exist, and every
 * later step only looks at those groups. StoredForm and DisplayForm fill the form, and MarksOf
 * compares an edited form with the stored values field by field. CollectForm validates the form
 * into a copy of the stored variables, setting change flags and collecting errors. ReopenPartsOf
 * and RebuildOpenString then derive the new connection string when the address, host name, baud
 * rate or USB name changed.
 */
#include "config/ConfigForm.h"

#include <algorithm>

#include "platform/NumberFormat.h"
#include "protocol/QM_TextUtils.h"

namespace orb {
namespace {

std::string Trimmed(std::string_view text) { return std::string(TrimControl(text)); }

// kNotSet shows as an empty field; otherwise the extended bit is masked off and the ID is written
// in hex with width 8.
std::string CANText(uint32_t id) {
  return id == kNotSet ? std::string() : IntToHex(id & ~kCANExtended, 8);
}

// Only ASCII letters, digits and '-', so dots, underscores and blanks make a name invalid.
bool IsNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}

// No sign is allowed, so "+9600" is refused before TryTextToInt64 sees it; an empty text is
// refused too.
bool IsDigits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (Upper(text[i]) != Upper(prefix[i])) return false;
  }
  return true;
}

// Plain search from each position; returns the first match.
size_t FindNoCase(std::string_view text, std::string_view part) {
  if (part.size() > text.size()) return std::string::npos;
  for (size_t at = 0; at + part.size() <= text.size(); ++at) {
    if (StartsWithNoCase(text.substr(at), part)) return at;
  }
  return std::string::npos;
}

// Appends each message in order; FirstFaulty is set only by the first field that reports an error.
class TErrors {
 public:
  explicit TErrors(TCollected& out) : FOut(out) {}
  void Add(TConfigField field, std::string text) {
    FOut.Errors.push_back(std::move(text));
    if (!FOut.FirstFaulty) FOut.FirstFaulty = field;
  }

 private:
  TCollected& FOut;
};

// An address field: "Missing input " + what or "Invalid input " + what + ": " + text.
void CheckAddress(const std::string& text, TConfigField field, std::string_view what,
                  std::string& target, TErrors& errors) {
  // The message quotes the untrimmed text; a valid address is stored in the form AddressText
  // writes, not as typed.
  const std::string trimmed = Trimmed(text);
  if (trimmed.empty()) {
    errors.Add(field, "Missing input " + std::string(what));
  } else if (AddressFromText(trimmed) == kNotSet) {
    errors.Add(field, "Invalid input " + std::string(what) + ": " + text);
  } else {
    target = AddressText(AddressFromText(trimmed));
  }
}

void CheckCAN(const std::string& text, bool extended, TConfigField field, std::string_view what,
              uint32_t stored, bool touched, uint32_t& target, TErrors& errors) {
  const std::string trimmed = Trimmed(text);
  // A CAN ID never set on the counter stays unset if the field is empty and neither the ID nor its
  // extended box was changed; once touched, an empty field is an error.
  if (!touched && stored == kNotSet && trimmed.empty()) {
    target = stored;  // never set on the counter and left alone
    return;
  }
  uint32_t value = 0;
  if (trimmed.empty()) {
    errors.Add(field, "Missing input " + std::string(what));
  } else if (!TryHexTextToUInt32(trimmed, value) ||
             value > (extended ? kCANExtendedMax : kCANStandardMax)) {
    errors.Add(field, "Invalid input " + std::string(what) + ": " + text);
  } else {
    // The extended flag is kept as a bit in the same word, which CANText masks off again for
    // display.
    target = value | (extended ? kCANExtended : 0u);
  }
}

struct TParsedOpenString {
  bool ORC2 = false;
  bool Host = false;
  bool ReportStruct = false;
  std::string UserId;  // "USERID=n" as written, empty when none
  std::string Address;
  std::string Parameter;
  bool HasParameter = false;
};

// Prefixes are stripped only from the front, in the order ORC2 then HOST. The " ReportStruct" and
// "USERID=digits" parts are cut out wherever they stand, and only then is the last ':' split off.
// Example: "ORC2:/HOST:/orc-1:5025" gives ORC2, Host, Address "orc-1" and Parameter "5025".
TParsedOpenString ParseOpenString(std::string_view openString) {
  TParsedOpenString parsed;
  std::string rest = Trimmed(openString);
  if (StartsWithNoCase(rest, "ORC2:/")) {
    parsed.ORC2 = true;
    rest.erase(0, 6);
  }
  if (StartsWithNoCase(rest, "HOST:/")) {
    parsed.Host = true;
    rest.erase(0, 6);
  }
  // The leading blank is part of the match, so the blank before the word is removed with it; only
  // the first occurrence is cut.
  constexpr std::string_view kReportStruct = " ReportStruct";
  if (const size_t at = FindNoCase(rest, kReportStruct); at != std::string::npos) {
    parsed.ReportStruct = true;
    rest.erase(at, kReportStruct.size());
  }
  constexpr std::string_view kUserId = "USERID=";
  if (const size_t at = FindNoCase(rest, kUserId); at != std::string::npos) {
    // "USERID=" without digits is still cut out and kept as "USERID=".
    size_t end = at + kUserId.size();
    while (end < rest.size() && rest[end] >= '0' && rest[end] <= '9') ++end;
    parsed.UserId = rest.substr(at, end - at);
    rest.erase(at, end - at);
  }
  rest = Trimmed(rest);
  // rfind splits at the last colon, so an address containing colons keeps all but the final part;
  // no colon means no parameter.
  const size_t colon = rest.rfind(':');
  if (colon == std::string::npos) {
    parsed.Address = rest;
  } else {
    parsed.Address = Trimmed(std::string_view(rest).substr(0, colon));
    parsed.Parameter = Trimmed(std::string_view(rest).substr(colon + 1));
    parsed.HasParameter = true;
  }
  return parsed;
}

// Writes the parts in one fixed order, so USERID and ReportStruct end up at the end wherever they
// stood before.
std::string JoinOpenString(const TParsedOpenString& parsed) {
  std::string text;
  if (parsed.ORC2) text += "ORC2:/";
  if (parsed.Host) text += "HOST:/";
  text += parsed.Address;
  if (parsed.HasParameter) text += ":" + parsed.Parameter;
  if (!parsed.UserId.empty()) text += " " + parsed.UserId;
  if (parsed.ReportStruct) text += " ReportStruct";
  return text;
}

}  // namespace

TConfigGroups GroupsFor(bool esp, int firmware, uint16_t hardFeature) {
  TConfigGroups groups;
  groups.ESP = esp;
  const bool known = hardFeature != kNotSet16;
  // Non-ESP counters always get CAN; an ESP counter gets it only when its hardware features are
  // known and include CAN. Firmware 109 and up gets the start condition, 114 and up gets PPI.
  groups.CAN = !esp || (known && (hardFeature & hard_feature::kESPCAN) != 0);
  groups.Serial = esp && known && (hardFeature & hard_feature::kESPSerial) != 0;
  groups.StartCondition = esp && firmware > 108;
  groups.PPI = esp && firmware > 113;
  return groups;
}

std::string ConfigSupportError(bool esp, int connectionType, int firmware) {
  // A demo connection is never refused.
  if (connectionType == ctDemoNone) return {};
  // An ORC2 on a serial line with firmware 108 is refused; on other connections an ESP counter has
  // no firmware check here.
  if (esp && connectionType == ctSerial && firmware < 109) {
    return "Config Device not supported. ORC2 needs Firmware version 1.09 or higher";
  }
  if (!esp && firmware < 19) return "Config Device not supported. ORC needs Firmware version 19 or higher";
  return {};
}

TConfigForm StoredForm(const TQM_FlashVariables& vars, const TConfigGroups& groups) {
  TConfigForm form;
  form.IPAddress = vars.IPAddress;
  form.Subnetmask = vars.Subnetmask;
  form.Gateway = vars.Gateway;
  form.Name = vars.NickName;
  form.CANRxID = CANText(vars.CANRxID);
  form.CANTxID = CANText(vars.CANTxID);
  form.CANRxExtended = vars.CANRxID != kNotSet && (vars.CANRxID & kCANExtended) != 0;
  form.CANTxExtended = vars.CANTxID != kNotSet && (vars.CANTxID & kCANExtended) != 0;
  if (groups.ESP) {
    // Unknown hardware features count as no static IP.
    form.StaticIP = vars.HardFeature != kNotSet16 && (vars.HardFeature & hard_feature::kESPStaticIP) != 0;
    // ReservedInt9 holds the baud rate divided by 100: 1152 shows as "115200".
    form.BaudRate = IntToText(int64_t{vars.ReservedInt9} * 100);
    // The start condition lives in the top byte of HardFeature32.
    form.Start = StartConditionOf(static_cast<uint8_t>(vars.HardFeature32 >> 24));
    const TPPISetting ppi = UnpackPPI(vars.PPI);
    form.PPIUserDependent = ppi.UserDependent;
    // An interval index out of range shows as the first interval.
    form.PPIInterval = ppi.Interval < kPPIIntervalCount ? ppi.Interval : 0;
    form.PPIOffset = IntToText(ppi.OffsetMs);
  }
  return form;
}

TConfigForm DisplayForm(const TQM_FlashVariables& vars, const TConfigGroups& groups) {
  TConfigForm form = StoredForm(vars, groups);
  if (groups.ESP) {
    // MarksOf compares with StoredForm, not with this, so a default name or baud rate put in here
    // counts as changed when the form comes back.
    if (form.Name.empty() || form.Name.starts_with("a0123456789")) form.Name = kDefaultHostName;
    if (vars.ReservedInt9 == 0) form.BaudRate = IntToText(kDefaultBaudRate);
  }
  return form;
}

TConfigMarks MarksOf(const TConfigForm& form, const TQM_FlashVariables& stored,
                     const TConfigGroups& groups) {
  const TConfigForm old = StoredForm(stored, groups);
  TConfigMarks marks;
  // Text fields are compared trimmed; the name is compared exactly as typed.
  marks[cf_IPAddress] = Trimmed(form.IPAddress) != old.IPAddress;
  marks[cf_Subnetmask] = Trimmed(form.Subnetmask) != old.Subnetmask;
  marks[cf_Gateway] = Trimmed(form.Gateway) != old.Gateway;
  marks[cf_Name] = form.Name != old.Name;
  if (groups.CAN) {
    marks[cf_CANRxID] = Trimmed(form.CANRxID) != old.CANRxID;
    marks[cf_CANTxID] = Trimmed(form.CANTxID) != old.CANTxID;
    marks[cf_CANRxExtended] = form.CANRxExtended != old.CANRxExtended;
    marks[cf_CANTxExtended] = form.CANTxExtended != old.CANTxExtended;
  }
  if (groups.ESP) marks[cf_StaticIP] = form.StaticIP != old.StaticIP;
  if (groups.Serial) marks[cf_BaudRate] = Trimmed(form.BaudRate) != old.BaudRate;
  if (groups.StartCondition) {
    marks[cf_StartCondition] = form.Start.UserDefined != old.Start.UserDefined;
    // Mode and interval only count as changed while a user-defined start is selected.
    marks[cf_StartMode] = form.Start.UserDefined && form.Start.Mode != old.Start.Mode;
    marks[cf_StartInterval] = form.Start.UserDefined && form.Start.Interval != old.Start.Interval;
  }
  if (groups.PPI) {
    marks[cf_PPIUserDependent] = form.PPIUserDependent != old.PPIUserDependent;
    marks[cf_PPIInterval] = form.PPIInterval != old.PPIInterval;
    marks[cf_PPIOffset] = Trimmed(form.PPIOffset) != old.PPIOffset;
  }
  return marks;
}

// Several fields share one flag: a CAN ID and its extended box, and the static-IP box with all
// start-condition fields under kHardFeature.
uint16_t ChangedFlagsOf(const TConfigMarks& marks) {
  uint16_t flags = 0;
  if (marks[cf_IPAddress]) flags |= changed::kIPAddress;
  if (marks[cf_Subnetmask]) flags |= changed::kSubnetmask;
  if (marks[cf_Gateway]) flags |= changed::kGateway;
  if (marks[cf_Name]) flags |= changed::kNickName;
  if (marks[cf_CANRxID] || marks[cf_CANRxExtended]) flags |= changed::kCANRxID;
  if (marks[cf_CANTxID] || marks[cf_CANTxExtended]) flags |= changed::kCANTxID;
  if (marks[cf_StaticIP] || marks[cf_StartCondition] || marks[cf_StartMode] ||
      marks[cf_StartInterval]) {
    flags |= changed::kHardFeature;
  }
  if (marks[cf_BaudRate]) flags |= changed::kBaudRate;
  if (marks[cf_PPIUserDependent] || marks[cf_PPIInterval] || marks[cf_PPIOffset]) {
    flags |= changed::kPPI;
  }
  return flags;
}

std::string TCollected::ErrorText() const {
  std::string text;
  for (const std::string& error : Errors) {
    if (!text.empty()) text += ", ";
    text += error;
  }
  return text;
}

TCollected CollectForm(const TConfigForm& form, const TQM_FlashVariables& stored,
                       const TConfigGroups& groups, const TConfigMarks& marks) {
  TCollected out;
  out.Vars = stored;
  TQM_FlashVariables& vars = out.Vars;
  // Flags already set in the stored variables stay set; this only adds to them.
  vars.ChangedFlags = static_cast<uint16_t>(stored.ChangedFlags | ChangedFlagsOf(marks));
  vars.ManagementPort = kManagementPort;
  TErrors errors(out);

  // On an ESP counter without a static IP, the addresses are not checked. They are stored as
  // AddressText of whatever AddressFromText returns, with no error.
  const bool addressesUsed = !groups.ESP || form.StaticIP;
  if (addressesUsed) {
    CheckAddress(form.IPAddress, cf_IPAddress, "IP address", vars.IPAddress, errors);
    CheckAddress(form.Subnetmask, cf_Subnetmask, "Subnetmask", vars.Subnetmask, errors);
    CheckAddress(form.Gateway, cf_Gateway, "Standard gateway", vars.Gateway, errors);
  } else {
    vars.IPAddress = AddressText(AddressFromText(form.IPAddress));
    vars.Subnetmask = AddressText(AddressFromText(form.Subnetmask));
    vars.Gateway = AddressText(AddressFromText(form.Gateway));
  }

  if (groups.CAN) {
    CheckCAN(form.CANRxID, form.CANRxExtended, cf_CANRxID, "CAN Receive ID", stored.CANRxID,
             marks[cf_CANRxID] || marks[cf_CANRxExtended], vars.CANRxID, errors);
    CheckCAN(form.CANTxID, form.CANTxExtended, cf_CANTxID, "CAN Transmit ID", stored.CANTxID,
             marks[cf_CANTxID] || marks[cf_CANTxExtended], vars.CANTxID, errors);
  }

  // The name is not trimmed, so a blank makes it invalid.
  const std::string name = form.Name;
  const bool nameOk = std::all_of(name.begin(), name.end(), IsNameChar);
  if (groups.ESP) {
    if (name.empty()) {
      errors.Add(cf_Name, "Missing input Host name");
    } else if (!nameOk || name.size() > kMaxHostName) {
      errors.Add(cf_Name, "Invalid input Host name: " + name);
    }
  } else {
    // A non-ESP nickname may be empty; EmptyName tells the caller.
    out.EmptyName = name.empty();
    if (!nameOk || name.size() > kNickNameSize) {
      errors.Add(cf_Name, "Invalid input Nick name: " + name);
    }
  }
  vars.NickName = name;

  if (groups.ESP) {
    uint32_t hard = stored.HardFeature32;
    // Only the static-IP bit and the start-condition byte change; every other bit comes from the
    // stored word, and its low 16 bits are mirrored into HardFeature.
    hard = form.StaticIP ? (hard | hard_feature::kESPStaticIP) : (hard & ~uint32_t{hard_feature::kESPStaticIP});
    if (groups.StartCondition) hard = WithStartCondition(hard, StartConditionByte(form.Start));
    vars.HardFeature32 = hard;
    vars.HardFeature = static_cast<uint16_t>(hard & 0xFFFF);
  }

  if (groups.Serial) {
    const std::string baud = Trimmed(form.BaudRate);
    int64_t value = 0;
    if (baud.empty()) {
      errors.Add(cf_BaudRate, "Missing input Baud rate");
    } else if (!IsDigits(baud) || !TryTextToInt64(baud, value) || value <= 0 || value % 100 != 0 ||
               value / 100 > int64_t{0xFFFFFFFF}) {
      errors.Add(cf_BaudRate, "Invalid input Baud rate: " + form.BaudRate);
    } else {
      vars.ReservedInt9 = static_cast<uint32_t>(value / 100);
    }
  }

  if (groups.PPI) {
    const std::string offsetText = Trimmed(form.PPIOffset);
    int64_t offset = 0;
    if (offsetText.empty()) {
      errors.Add(cf_PPIOffset, "Missing input PPI offset");
    } else if (!TryTextToInt64(offsetText, offset) || offset < 0) {
      errors.Add(cf_PPIOffset, "Invalid input PPI offset: " + form.PPIOffset);
    } else if (offset >= 19999 || offset >= PPIIntervalMs(form.PPIInterval)) {
      errors.Add(cf_PPIOffset, "PPI offset too large");
    } else {
      vars.PPI = PackPPI({form.PPIUserDependent, form.PPIInterval, static_cast<uint32_t>(offset)});
    }
  }

  // AlreadySet is true when no change flag is set at all or when every value equals the stored
  // one.
  out.AlreadySet = vars.ChangedFlags == 0 || vars.SameValues(stored);
  return out;
}

// On a switch between DHCP and static IP, the counter is reached by its new address or host name.
// Otherwise only a changed IP (static) or a changed name (DHCP) matters, and any name change also
// gives NewUSB.
TReopenParts ReopenPartsOf(const TQM_FlashVariables& collected, const TQM_FlashVariables& stored,
                           const TConfigGroups& groups) {
  TReopenParts parts;
  const bool nameChanged = collected.NickName != stored.NickName;
  const bool addressChanged = collected.IPAddress != stored.IPAddress;
  if (groups.ESP) {
    const bool wasStatic = stored.HardFeature != kNotSet16 &&
                           (stored.HardFeature & hard_feature::kESPStaticIP) != 0;
    const bool isStatic = (collected.HardFeature32 & hard_feature::kESPStaticIP) != 0;
    if (wasStatic != isStatic) {
      if (isStatic) {
        parts.NewIP = collected.IPAddress;
      } else {
        parts.NewHost = collected.NickName;
      }
    } else if (isStatic && addressChanged) {
      parts.NewIP = collected.IPAddress;
    } else if (!isStatic && nameChanged) {
      parts.NewHost = collected.NickName;
    }
    if (collected.ReservedInt9 != stored.ReservedInt9 && groups.Serial) {
      parts.NewBaud = IntToText(int64_t{collected.ReservedInt9} * 100);
    }
  } else if (addressChanged) {
    parts.NewIP = collected.IPAddress;
  }
  if (nameChanged) parts.NewUSB = collected.NickName;
  return parts;
}

// Only the part that matches the connection type changes; anything else returns the string as
// given. On a network, a new host name wins over a new IP. On USB, the text after the first '_' of
// the address is replaced, so "dev_old" with NewUSB "lab" becomes "dev_lab".
std::string RebuildOpenString(std::string_view openString, int connectionType,
                              const TReopenParts& parts) {
  TParsedOpenString parsed = ParseOpenString(openString);
  switch (connectionType) {
    case ctNetwork:
      if (!parts.NewHost.empty()) {
        parsed.Host = true;
        parsed.Address = parts.NewHost;
      } else if (!parts.NewIP.empty()) {
        parsed.Host = false;
        parsed.Address = parts.NewIP;
      } else {
        return std::string(openString);
      }
      break;
    case ctSerial:
      if (parts.NewBaud.empty()) return std::string(openString);
      parsed.Parameter = parts.NewBaud;
      parsed.HasParameter = true;
      break;
    case ctUSB: {
      const size_t underscore = parsed.Address.find('_');
      if (parts.NewUSB.empty() || underscore == std::string::npos) return std::string(openString);
      parsed.Address = parsed.Address.substr(0, underscore + 1) + parts.NewUSB;
      break;
    }
    default:
      return std::string(openString);
  }
  return JoinOpenString(parsed);
}

// "HOST:/orc-1:5025" gives "orc-1": prefixes, USERID, ReportStruct and the part after the last
// colon are removed.
std::string NetworkAddressOf(std::string_view openString) {
  return ParseOpenString(openString).Address;
}

}  // namespace orb
