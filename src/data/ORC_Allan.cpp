// The counter store's Allan stores as the Allan views read them.

#include "data/ORC_DataManagement.h"
#include "protocol/QM_Header.h"

namespace orb {

// Each read takes the store lock, so it never sees an Allan store halfway through a report. am
// indexes FAllanData directly, so it must select one of its three stores.
TInt64Array TORC_DataManagement::GetADEVCounts(TAllanMode am) const {
  TLock lock(FLockObj);
  return FAllanData[am]->GetADEVCounts();
}

TDoubleArray TORC_DataManagement::GetAllanGraphicValues(TAllanMode am, int channel) const {
  TLock lock(FLockObj);
  return FAllanData[am]->GetGraphicValues(channel);
}

int TORC_DataManagement::GetAllanLastTau(TAllanMode am) const {
  TLock lock(FLockObj);
  return FAllanData[am]->LastTau();
}

TPersistArray TORC_DataManagement::GetAllanPersistValues(TAllanMode am, int channel) const {
  TLock lock(FLockObj);
  return FAllanData[am]->GetGraphicPersistValues(channel);
}

TDoubleArray TORC_DataManagement::GetAllanTextValues(TAllanMode am, int channel) const {
  TLock lock(FLockObj);
  return FAllanData[am]->GetTextValues(channel);
}

TAllanMinMax TORC_DataManagement::GetAllanActualYPowerMinMax(TAllanMode am, int channel) const {
  TLock lock(FLockObj);
  return FAllanData[am]->GetGraphicActualScaleMinMax(channel);
}

TAllanMinMax TORC_DataManagement::GetAllanYPowerMinMax(TAllanMode am, int channel) const {
  TLock lock(FLockObj);
  return FAllanData[am]->GetGraphicScaleMinMax(channel);
}

std::string TORC_DataManagement::GetAllanTauCaption(TAllanMode am, int len, int intervalMs) const {
  // The captions depend only on the tau grid, which never changes.
  return FAllanData[am]->GetTauCaption(len, intervalMs);
}

// The result depends only on the header's mode. Modes 0, 1 and 6 pass every Allan mode. Frequency
// Allan data fails only in the difference modes 4 and 5, and phase-difference data fails only in
// the frequency modes 2 and 3.
std::string TORC_DataManagement::CheckAllanMode(TAllanMode am) const {
  const TQMHeader header = ValueHeader();
  // Before any header is set there is no mode to check against, so no reason is returned.
  if (header.FHeader == kHeaderUnset) return {};
  const int mode = header.FMode;
  switch (am) {
    case amFreq:
      if (IsDifferenceMode(mode)) return "No Frequency values for Phase Difference report modes";
      break;
    case amPhaseRes:
      // Modes 2..5 are the frequency and difference modes, so residuals stay for modes 0, 1 and 6
      // only.
      if (mode >= 2 && mode <= 5) return "Phase residual values only for report modes Phase";
      break;
    case amPhaseDiff:
      if (IsFrequencyMode(mode)) return "No Phase difference values for Frequency report modes";
      break;
  }
  return {};
}

}  // namespace orb
