/*
 * Turns a counter record into NAME=VALUE lines and applies NAME=VALUE settings to a TConfigForm,
 * using the same TConfigGroups to decide which names a counter has. RecordLines prints through
 * StoredForm, so values appear as stored, without the display corrections. ApplySetting only
 * parses text into the form; the range and format checks that produce a record come later.
 */
#include "config/ConfigLines.h"

#include "platform/NumberFormat.h"

namespace orb {
namespace {

// Extended and PPI flags print as "1" or "0", which ParseFlag reads back.
std::string Flag(bool on) { return on ? "1" : "0"; }

bool ParseFlag(std::string_view value, bool& out) {
  // Each state has three accepted spellings; anything else, such as "yes" or "TRUE", leaves `out`
  // untouched and fails.
  if (value == "1" || value == "true" || value == "True") return out = true, true;
  if (value == "0" || value == "false" || value == "False") return out = false, true;
  return false;
}

// An index must parse as a 32-bit integer in 0..count-1; with count 4, "3" passes, while "4" or
// "-1" fail and leave `out` unchanged.
bool ParseIndex(std::string_view value, int count, int& out) {
  int32_t number = 0;
  if (!TryTextToInt32(value, number) || number < 0 || number >= count) return false;
  out = number;
  return true;
}

}  // namespace

std::vector<std::string> RecordLines(const TQM_FlashVariables& vars, const TConfigGroups& groups,
                                     uint16_t deviceHardFeature) {
  const TConfigForm form = StoredForm(vars, groups);
  std::vector<std::string> lines;
  // An unset serial number prints as an empty value; otherwise it is 8 hex digits.
  lines.push_back("SerialNumber=" + (vars.SerialNumber == kNotSet ? std::string() : IntToHex(vars.SerialNumber, 8)));
  lines.push_back("Hardware=" + HardwareText(vars.HardFeature, groups.ESP, deviceHardFeature));
  // The key follows the counter kind, matching the one name key ApplySetting accepts for it.
  lines.push_back((groups.ESP ? "HostName=" : "NickName=") + form.Name);
  if (groups.ESP) lines.push_back(std::string("AddressMode=") + (form.StaticIP ? "static" : "DHCP"));
  lines.push_back("IPAddress=" + form.IPAddress);
  lines.push_back("Subnetmask=" + form.Subnetmask);
  lines.push_back("Gateway=" + form.Gateway);
  if (groups.CAN) {
    lines.push_back("CANRxID=" + form.CANRxID);
    lines.push_back("CANRxExtended=" + Flag(form.CANRxExtended));
    lines.push_back("CANTxID=" + form.CANTxID);
    lines.push_back("CANTxExtended=" + Flag(form.CANTxExtended));
  }
  if (groups.Serial) lines.push_back("BaudRate=" + form.BaudRate);
  if (groups.StartCondition) {
    // A user-defined start condition prints as its mode and interval indices, e.g. "2/5";
    // otherwise as "default".
    lines.push_back("StartCondition=" + (form.Start.UserDefined ? IntToText(form.Start.Mode) + "/" +
                                                                      IntToText(form.Start.Interval)
                                                                : std::string("default")));
  }
  if (groups.PPI) {
    lines.push_back("PPIUserDependent=" + Flag(form.PPIUserDependent));
    lines.push_back("PPIInterval=" + IntToText(form.PPIInterval));
    lines.push_back("PPIOffset=" + form.PPIOffset);
  }
  return lines;
}

bool ApplySetting(TConfigForm& form, const TConfigGroups& groups, std::string_view setting,
                  std::string& error) {
  const size_t equal = setting.find('=');
  if (equal == std::string_view::npos) {
    error = "expected NAME=VALUE: " + std::string(setting);
    return false;
  }
  // Splitting at the first '=' keeps any later ones in the value: "PPIOffset=a=b" gives name
  // "PPIOffset" and value "a=b".
  const std::string name(setting.substr(0, equal));
  const std::string value(setting.substr(equal + 1));
  const auto bad = [&] {
    error = "invalid value for " + name + ": " + value;
    return false;
  };
  // Only the name key of this counter kind is known; "HostName" on a ColdFire counter falls
  // through to the unknown-setting error.
  if (name == (groups.ESP ? "HostName" : "NickName")) {
    form.Name = value;
  } else if (name == "IPAddress") {
    // Address, identifier, baud rate and offset text is stored as typed; its format and range are
    // not checked here.
    form.IPAddress = value;
  } else if (name == "Subnetmask") {
    form.Subnetmask = value;
  } else if (name == "Gateway") {
    form.Gateway = value;
  } else if (groups.ESP && name == "AddressMode") {
    // Only the exact words "static" and "DHCP" are accepted, case included.
    if (value != "static" && value != "DHCP") return bad();
    form.StaticIP = value == "static";
  } else if (groups.CAN && name == "CANRxID") {
    form.CANRxID = value;
  } else if (groups.CAN && name == "CANTxID") {
    form.CANTxID = value;
  } else if (groups.CAN && name == "CANRxExtended") {
    if (!ParseFlag(value, form.CANRxExtended)) return bad();
  } else if (groups.CAN && name == "CANTxExtended") {
    if (!ParseFlag(value, form.CANTxExtended)) return bad();
  } else if (groups.Serial && name == "BaudRate") {
    form.BaudRate = value;
  } else if (groups.StartCondition && name == "StartCondition") {
    if (value == "default") {
      // "default" restores a value-initialized TStartCondition.
      form.Start = TStartCondition{};
    } else {
      const size_t slash = value.find('/');
      // E.g. "3/7" sets Mode 3 and Interval 7 when 3 is below kReportModeCount and 7 below
      // kReportIntervalCount; a missing slash or an out-of-range index rejects the whole value and
      // leaves form.Start as it was.
      TStartCondition start{true, 0, 0};
      if (slash == std::string::npos ||
          !ParseIndex(std::string_view(value).substr(0, slash), kReportModeCount, start.Mode) ||
          !ParseIndex(std::string_view(value).substr(slash + 1), kReportIntervalCount, start.Interval)) {
        return bad();
      }
      form.Start = start;
    }
  } else if (groups.PPI && name == "PPIUserDependent") {
    if (!ParseFlag(value, form.PPIUserDependent)) return bad();
  } else if (groups.PPI && name == "PPIInterval") {
    // PPIInterval is taken as an index below kPPIIntervalCount, not as a time.
    if (!ParseIndex(value, kPPIIntervalCount, form.PPIInterval)) return bad();
  } else if (groups.PPI && name == "PPIOffset") {
    form.PPIOffset = value;
  } else {
    // Names of groups this counter lacks also land here, so no setting is silently ignored.
    error = "unknown or read-only setting for this counter: " + name;
    return false;
  }
  return true;
}

}  // namespace orb
