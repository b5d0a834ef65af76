#pragma once
// What the configure-device dialog (and `orb-cli config`) edits, as text
// fields: filled from a record read from the counter, compared with it for
// the change marks, checked and collected back into a record with its
// changed flags, and the parts of the connection strings that a write
// changes. No widgets: the dialog only moves text between its controls and
// a TConfigForm.

#include <bitset>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/FlashVariables.h"
#include "session/App_Sessions.h"

namespace orb {

// The groups of controls a counter gets.
struct TConfigGroups {
  bool ESP = false;
  bool CAN = false;             // ColdFire always; ESP with hardware bit 5
  bool Serial = false;          // ESP with hardware bit 3
  bool StartCondition = false;  // ESP firmware above 108
  bool PPI = false;             // ESP firmware above 113
};
// `hardFeature` of the record read (0xFFFF: not known yet).
TConfigGroups GroupsFor(bool esp, int firmware, uint16_t hardFeature);

// Why the configuration of a counter cannot be read (empty when it can): an
// ESP counter on a serial connection needs firmware 1.09, a ColdFire counter
// firmware 19. The simulated counter always can.
std::string ConfigSupportError(bool esp, int connectionType, int firmware);

// The fields that carry a change mark.
enum TConfigField : int {
  cf_IPAddress,
  cf_Subnetmask,
  cf_Gateway,
  cf_Name,
  cf_CANRxID,
  cf_CANRxExtended,
  cf_CANTxID,
  cf_CANTxExtended,
  cf_StaticIP,
  cf_BaudRate,
  cf_StartCondition,
  cf_StartMode,
  cf_StartInterval,
  cf_PPIUserDependent,
  cf_PPIInterval,
  cf_PPIOffset,
  cf_Count,
};
using TConfigMarks = std::bitset<cf_Count>;

constexpr std::string_view kDefaultHostName = "QM-ORC2";
constexpr int kDefaultBaudRate = 115200;
constexpr size_t kMaxHostName = 32;

struct TConfigForm {
  std::string IPAddress, Subnetmask, Gateway;
  std::string Name;  // nick name (ColdFire) or host name (ESP)
  std::string CANRxID, CANTxID;
  bool CANRxExtended = false, CANTxExtended = false;
  bool StaticIP = false;
  std::string BaudRate;
  TStartCondition Start;
  bool PPIUserDependent = false;
  int PPIInterval = 0;
  std::string PPIOffset;
};

// The record's values as they are stored.
TConfigForm StoredForm(const TQM_FlashVariables& vars, const TConfigGroups& groups);
// What the dialog shows after a read: the stored form, with an empty host
// name (or one starting "a0123456789") as "QM-ORC2" and a baud rate of 0 as
// 115200; those corrections come out marked by MarksOf.
TConfigForm DisplayForm(const TQM_FlashVariables& vars, const TConfigGroups& groups);
// The fields of `form` that differ from the stored values.
TConfigMarks MarksOf(const TConfigForm& form, const TQM_FlashVariables& stored,
                     const TConfigGroups& groups);
// The changed flags the marks give.
uint16_t ChangedFlagsOf(const TConfigMarks& marks);

struct TCollected {
  TQM_FlashVariables Vars;
  std::vector<std::string> Errors;
  std::optional<TConfigField> FirstFaulty;
  bool EmptyName = false;
  // No changed flag, or every value equal to the stored one.
  bool AlreadySet = false;
  bool Ok() const { return Errors.empty(); }
  // The errors joined by ", ".
  std::string ErrorText() const;
};
// Checks every field of the shown groups and builds the record to write
// from `stored` with the changed flags of `marks`. Addresses are checked
// when they are used: always on ColdFire counters, with a static address on
// ESP counters.
TCollected CollectForm(const TConfigForm& form, const TQM_FlashVariables& stored,
                       const TConfigGroups& groups, const TConfigMarks& marks);

// What the connection strings of the counter's sessions change to after a
// write; empty parts stay as they are.
struct TReopenParts {
  std::string NewIP;
  std::string NewHost;
  std::string NewUSB;
  std::string NewBaud;
  bool Any() const {
    return !NewIP.empty() || !NewHost.empty() || !NewUSB.empty() || !NewBaud.empty();
  }
};
TReopenParts ReopenPartsOf(const TQM_FlashVariables& collected, const TQM_FlashVariables& stored,
                           const TConfigGroups& groups);

// `openString` with the parts that changed, taken apart and put together by
// the grammar of connection strings: "ORC2:/" and "HOST:/" prefixes,
// " ReportStruct" and "USERID=n" keywords, the address and the parameter
// after the last ":" (port or baud rate). A network session gets the new
// host name as "HOST:/" + name or the new address; a serial session its new
// baud rate; a USB device name of the form serial "_" nick name its new nick
// name. Other strings come back unchanged.
std::string RebuildOpenString(std::string_view openString, int connectionType,
                              const TReopenParts& parts);
// The address a network session's string names (after the prefixes, before
// the port).
std::string NetworkAddressOf(std::string_view openString);

}  // namespace orb
