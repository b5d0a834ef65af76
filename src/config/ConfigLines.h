#pragma once
// A counter's configuration as NAME=VALUE lines, for `orb-cli config`:
// the record printed, and settings typed on the command line applied to the
// same form the dialog edits, so they pass the dialog's checks.

#include <string>
#include <string_view>
#include <vector>

#include "config/ConfigForm.h"

namespace orb {

// SerialNumber, Hardware, the name (NickName or HostName), the addresses,
// then what the counter's groups show: AddressMode, CAN identifiers and
// their Extended flags, BaudRate, StartCondition ("default" or
// mode/interval indices), PPIUserDependent, PPIInterval, PPIOffset.
std::vector<std::string> RecordLines(const TQM_FlashVariables& vars, const TConfigGroups& groups,
                                     uint16_t deviceHardFeature);

// "NAME=VALUE" into `form`; false with the reason for an unknown or
// read-only name or a value of the wrong kind (range checks are
// CollectForm's).
bool ApplySetting(TConfigForm& form, const TConfigGroups& groups, std::string_view setting,
                  std::string& error);

}  // namespace orb
