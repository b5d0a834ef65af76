// Creation, device events and settings of the counter store. Every change
// takes the store lock, so none can meet a report half-way.

#include <limits>

#include "data/ORC_DataManagement.h"
#include "platform/NumberFormat.h"
#include "protocol/QM_Header.h"

namespace orb {
namespace {

constexpr int kTauMax = 19;

// Used for the log text of SetRef20MHz.
const char* BoolText(bool value) { return value ? "True" : "False"; }

// Channels are 1-based. The getters below return a default for an invalid channel before taking
// the lock.
bool ValidChannel(int k) { return k >= 1 && k <= kMaxDataChannels; }

}  // namespace

// The constructor gives every ring buffer zeros and every OHR factor the value 1 until the device
// reports. It then runs Reset for the per-channel state.
TORC_DataManagement::TORC_DataManagement(int aLogId, int aSessId, bool aSessIsCopy,
                                         const TLogOptionsSnapshot& options, bool allanDebug)
    : TDataManagement(aLogId, aSessId, aSessIsCopy, "TORC_DataManagement"),
      FOptions(options),
      PPhaseDLL(kMaxDataChannels),
      FPhaDiff(kMaxDataChannels),
      FPhaPredecessor(kMaxDataChannels),
      FFrequencies(kMaxDataChannels),
      FPhaseRes_ps(kMaxDataChannels),
      FAvgShort(kMaxDataChannels),
      FAvgLong(kMaxDataChannels),
      FVirtFrequencies(kMaxDataChannels),
      FVirtPhaseRes_ps(kMaxDataChannels),
      FRawData(aLogId) {
  Log(".Create");
  // A log id of -1 is passed to the Allan data unless allanDebug is set.
  const int allanLog = allanDebug ? aLogId : -1;
  for (const TAllanMode mode : {amFreq, amPhaseRes, amPhaseDiff}) {
    // One Allan object is made for each of frequency, phase residual and phase difference;
    // ResetAllan and SetAllanDecay act on all of them.
    FAllanData[mode] = std::make_unique<TVirtAllanData>(allanLog, kTauMax, mode);
  }
  FOHRFactors.fill(1.0L);
  for (auto* rings : {&FPhaDiff, &FPhaPredecessor, &FFrequencies, &FPhaseRes_ps, &FAvgShort,
                      &FAvgLong, &FVirtFrequencies, &FVirtPhaseRes_ps}) {
    for (TRingValues& ring : *rings) ring.fill(0);
  }
  Reset();
}

TORC_DataManagement::~TORC_DataManagement() { Log(".Destroy"); }

void TORC_DataManagement::SetSampler(IDataSampler* sampler) {
  // The pointer is swapped under the store lock, so a report being built under that lock never
  // sees it change part-way.
  TLock lock(FLockObj);
  FSampler = sampler;
}

void TORC_DataManagement::SetServerOutput(IDataServerOutput* server) {
  TLock lock(FLockObj);
  FServer = server;
}

void TORC_DataManagement::SetClockAlarms(IClockAlarms* alarms) {
  TLock lock(FLockObj);
  FAlarms = alarms;
}

void TORC_DataManagement::ChangeClockAlarms(const std::function<void(IClockAlarms&)>& change) {
  TLock lock(FLockObj);
  // The callback runs while the store lock is held, and it is not called at all while no alarms
  // object is set.
  if (FAlarms != nullptr) change(*FAlarms);
}

void TORC_DataManagement::Reset() {
  Log(".Reset");
  {
    // ResetAllan takes FLockObj again while it is held here (as EndUpdate and AddOHRData also do),
    // so this nesting relies on the lock being re-entrant.
    TLock lock(FLockObj);
    FPhaseDiffResetted = true;
    for (int k = 1; k <= kMaxDataChannels; ++k) {
      const size_t i = static_cast<size_t>(k - 1);
      PPhaseOld[i].Clear();
      PPhaseRes[i].Clear();
      // Each channel starts with 11 phase decimals, the same default that GetPhaseDecimals returns
      // for an invalid channel.
      FPhaseDecimals[i] = 11;
      FSuppressFirstFrequency[i] = true;
      // A zero frequency makes the report and text code skip the frequency until a new value
      // arrives.
      FFrequency[i] = 0;
      FFrequencyRelative[i] = 0;
      FPhaseRes_ns[i] = 0;
      ClearTheoPhaseOffset(k);
    }
    FIntervalMs = -1;
    FORCTime.fill(-1);
    FPLLError = false;
    FRawData.Reset();
    ResetAllan();
    ResetViews();
  }
  // The base class is reset only after the store lock has been released.
  TDataManagement::Reset();
}

void TORC_DataManagement::DeviceOpened() {
  Log(".DeviceOpened");
  {
    TLock lock(FLockObj);
    FLost = 0;
    FDeviceOHRSet = false;
    FEqualOHRSettings = true;
    FOHRFactors.fill(1.0L);
    // The raw data gets factor 1 on every channel as well, so its factors and FOHRFactors agree
    // until AddOHRData runs.
    for (int k = 1; k <= kMaxDataChannels; ++k) FRawData.SetOHRFactor(k, 1.0L);
    FDeviceMs = -1;
  }
  Reset();
}

void TORC_DataManagement::BufferCleared(uint16_t header) {
  Log(".BufferCleared header=" + IntToHex(header, 4));
  // Reset runs for every header; only the overflow header also tells the sampler that lines were
  // lost.
  Reset();
  if (header != kHeaderBufferOverflow) return;
  TLock lock(FLockObj);
  NotifyLinesLost(FSampler, SessId(), SessIsCopy());
}

void TORC_DataManagement::IncLost() {
  int lost;
  {
    TLock lock(FLockObj);
    // The counter and the session flag are changed under the lock; the log entry and Reset happen
    // after it is released.
    lost = ++FLost;
    if (FSampler != nullptr)
      FSampler->UpdateSession(SessId(), SessIsCopy(), suTransmitOverflow, "");
  }
  Log(".Lost: " + IntToText(lost));
  Reset();
}

void TORC_DataManagement::ReSync(const std::string& text) {
  TLock lock(FLockObj);
  // Every channel, not only one, suppresses its next first frequency.
  FSuppressFirstFrequency.fill(true);
  if (FSampler != nullptr) FSampler->UpdateSession(SessId(), SessIsCopy(), suComment, text);
}

void TORC_DataManagement::PhaseDiffResetted() {
  TLock lock(FLockObj);
  FPhaseDiffResetted = true;
  FRawData.SetPhaseDiffResetted();
}

void TORC_DataManagement::SetNewHeader(uint16_t value) {
  Log(".SetNewHeader " + IntToHex(value, 4));
  TLock lock(FLockObj);
  // SetHeader's result decides whether the settings count as changed. Only then is the sampler
  // told, and in a phase mode the next phase is ignored.
  if (SetHeader(value)) {
    if (FSampler != nullptr) FSampler->UpdateSession(SessId(), SessIsCopy(), suSettingsChanged, "");
    if (IsPhaseMode(Mode())) {
      FIgnoreFirstPhase = true;
      Log(".SetNewHeader Umschaltung Phasenmodus -> erste Phase ignorieren");
    }
  }
  // The raw data is reset even when the header did not change.
  FRawData.Reset();
}

void TORC_DataManagement::SetRawMode(int rawMs, bool avg) {
  TLock lock(FLockObj);
  // Each raw data setter is called only when its value really changes.
  if (rawMs != FRawData.RawMs()) FRawData.SetRawMs(rawMs);
  if (avg != FRawData.RawAvg()) FRawData.SetRawAvg(avg);
}

bool TORC_DataManagement::Ref20MHz() const {
  TLock lock(FLockObj);
  return FRawData.Ref20MHz();
}

void TORC_DataManagement::SetRef20MHz(bool value) {
  {
    TLock lock(FLockObj);
    // An unchanged value returns here without a log entry and without a Reset.
    if (value == FRawData.Ref20MHz()) return;
    FRawData.SetRef20MHz(value);
  }
  Log(std::string(".SetRef20MHz ") + BoolText(value));
  Reset();
}

void TORC_DataManagement::ResetAllan() {
  Log(".ResetAllan");
  TLock lock(FLockObj);
  for (auto& allan : FAllanData) allan->Reset();
  // The next phase and the next frequency are ignored by the Allan data after this reset.
  FAllanIgnorePhase = true;
  FAllanIgnoreFrequ = true;
}

void TORC_DataManagement::ResetAllanPersist(int channel) {
  Log(".ResetAllanPersist channel=" + IntToText(channel));
  TLock lock(FLockObj);
  for (auto& allan : FAllanData) {
    // The channel is 1-based, and -1 resets every real channel of each Allan object.
    if (channel == -1) {
      for (int v = 0; v < allan->RealCount(); ++v) allan->ResetPersist(v);
    } else {
      allan->ResetPersist(channel - 1);
    }
  }
}

void TORC_DataManagement::BeginUpdate() {
  TLock lock(FLockObj);
  // Calls nest: while the counter is above zero, SetNomFreq only flags the Allan and raw data
  // resets, and the EndUpdate that brings the counter back to zero carries them out.
  ++FUpdateCounter;
  LogLazy([&] { return ".BeginUpdate Counter=" + IntToText(FUpdateCounter); });
}

void TORC_DataManagement::EndUpdate() {
  TLock lock(FLockObj);
  // An EndUpdate without a matching BeginUpdate is ignored, so the counter never goes below zero.
  if (FUpdateCounter == 0) return;
  --FUpdateCounter;
  LogLazy([&] { return ".EndUpdate Counter=" + IntToText(FUpdateCounter); });
  if (FUpdateCounter != 0) return;
  Log(".EndUpdate Changes done -> react");
  if (FResetAllanNeeded) ResetAllan();
  if (FResetRawDataNeeded) FRawData.Reset();
  // The flags are cleared after acting on them, so a later nesting level starts with none pending.
  FResetAllanNeeded = false;
  FResetRawDataNeeded = false;
}

// Each enabled channel is compared against the first enabled one; FEqualOHRSettings stays true
// only if all of them have the same factor and nominal frequency. For example, channels 1 and 3
// both enabled with factor 2 and the same nominal frequency keep it true, and disabled channels
// never count. A disabled channel goes back to factor 1. If anything changed, a full Reset follows
// once the lock is released.
bool TORC_DataManagement::AddOHRData(const TOHRSettings& settings) {
  bool changed = false;
  {
    TLock lock(FLockObj);
    FDeviceOHRSet = true;
    FEqualOHRSettings = true;
    // The bracket makes SetNomFreq defer its Allan and raw data resets until EndUpdate, so they
    // run once for all channels.
    BeginUpdate();
    const TOHRSetting* reference = nullptr;
    for (int k = 1; k <= kMaxDataChannels; ++k) {
      const TOHRSetting& channel = settings.OHRChannels[static_cast<size_t>(k - 1)];
      long double& factor = FOHRFactors[static_cast<size_t>(k - 1)];
      if (channel.enabled) {
        if (reference == nullptr) {
          reference = &channel;
        } else if (channel.Factor != reference->Factor || channel.NomFreq != reference->NomFreq) {
          FEqualOHRSettings = false;
        }
        if (channel.Factor != factor) {
          factor = channel.Factor;
          FRawData.SetOHRFactor(k, factor);
          changed = true;
          LogLazy([&] {
            return ".AddOHRData ORC-Channel " + IntToText(k) +
                   ", OHR-Factor=" + LongDoubleToFixed(factor, 6);
          });
        }
        // SetNomFreq ignores a zero value, so a zero NomFreq still counts as a change here but
        // leaves the stored nominal frequency as it was.
        if (channel.NomFreq != GetNomFreq(k)) {
          SetNomFreq(k, channel.NomFreq);
          FrequGltt[static_cast<size_t>(k - 1)] = 0;
          changed = true;
        }
      } else if (factor != 1.0L) {
        factor = 1.0L;
        FRawData.SetOHRFactor(k, 1.0L);
        changed = true;
        LogLazy([&] { return ".AddOHRData ORC-Channel " + IntToText(k) + ", OHR-Factor=1.0"; });
      }
    }
    EndUpdate();
  }
  if (changed) {
    Log(".AddOHRData changed -> reset");
    Reset();
  }
  return changed;
}

double TORC_DataManagement::GetNomFreq(int k) const {
  if (!ValidChannel(k)) return 0;
  TLock lock(FLockObj);
  return FNom_Frequ[static_cast<size_t>(k - 1)];
}

// An invalid channel or a zero value is ignored. A changed value resets the Allan and raw data at
// once, or flags them while an update is open. Even an unchanged value marks the channel as user
// input and recomputes its theoretical phase offset.
void TORC_DataManagement::SetNomFreq(int k, double Value) {
  if (!ValidChannel(k) || Value == 0) return;
  TLock lock(FLockObj);
  const size_t i = static_cast<size_t>(k - 1);
  if (Value != FNom_Frequ[i]) {
    if (FUpdateCounter == 0) {
      ResetAllan();
      FRawData.Reset();
    } else {
      FResetAllanNeeded = true;
      FResetRawDataNeeded = true;
    }
  }
  FNom_Frequ[i] = Value;
  FNom_FrequUser[i] = true;
  LogLazy([&] {
    return ".SetNom_Frequ[" + IntToText(k) + "]=" + FloatToText(Value) + ", UserInput=True";
  });
  FRawData.SetNomFreq(k, Value);
  CalculateTheoPhaseOffset(k);
}

// Returns 0 until a nominal frequency has been set through SetNomFreq for that channel.
double TORC_DataManagement::GetNomFreqUser(int k) const {
  if (!ValidChannel(k)) return 0;
  TLock lock(FLockObj);
  return FNom_FrequUser[static_cast<size_t>(k - 1)] ? FNom_Frequ[static_cast<size_t>(k - 1)] : 0;
}

double TORC_DataManagement::GetNomFrequCalculated(int k) const {
  if (!ValidChannel(k)) return 0;
  TLock lock(FLockObj);
  return FrequGltt[static_cast<size_t>(k - 1)];
}

int TORC_DataManagement::AllanDecay() const {
  TLock lock(FLockObj);
  // Only the frequency object is read, because SetAllanDecay always gives all three objects the
  // same value.
  return FAllanData[amFreq]->DecayConst();
}

void TORC_DataManagement::SetAllanDecay(int value) {
  TLock lock(FLockObj);
  for (auto& allan : FAllanData) allan->SetDecayConst(value);
}

bool TORC_DataManagement::PLLError() const {
  TLock lock(FLockObj);
  return FPLLError;
}

void TORC_DataManagement::SetPLLError(bool value) {
  TLock lock(FLockObj);
  FPLLError = value;
}

bool TORC_DataManagement::AddLogStrings() const {
  TLock lock(FLockObj);
  return FAddLogStrings;
}

void TORC_DataManagement::SetAddLogStrings(bool value) {
  TLock lock(FLockObj);
  FAddLogStrings = value;
}

bool TORC_DataManagement::LocalServerRunning() const {
  TLock lock(FLockObj);
  return FLocalServerRunning;
}

void TORC_DataManagement::SetLocalServerRunning(bool value) {
  TLock lock(FLockObj);
  FLocalServerRunning = value;
}

bool TORC_DataManagement::ScramblerTrim() const {
  TLock lock(FLockObj);
  return FScramblerTrim;
}

void TORC_DataManagement::SetScramblerTrim(bool value) {
  TLock lock(FLockObj);
  FScramblerTrim = value;
}

int TORC_DataManagement::MultiId() const {
  TLock lock(FLockObj);
  return FMultiId;
}

void TORC_DataManagement::SetMultiId(int value) {
  TLock lock(FLockObj);
  FMultiId = value;
}

int TORC_DataManagement::Lost() const {
  TLock lock(FLockObj);
  return FLost;
}

bool TORC_DataManagement::IsPhaseDiffResetted() const {
  TLock lock(FLockObj);
  return FPhaseDiffResetted;
}

void TORC_DataManagement::SetORCtimeString(const std::string& value) {
  TLock lock(FLockObj);
  FORCtimeString = value;
}

std::string TORC_DataManagement::ORCtimeString() const {
  TLock lock(FLockObj);
  return FORCtimeString;
}

Phase TORC_DataManagement::GetPhase(int k) const {
  if (!ValidChannel(k)) return {};
  TLock lock(FLockObj);
  return PPhase[static_cast<size_t>(k - 1)];
}

Phase TORC_DataManagement::GetPhaseRes(int k) const {
  if (!ValidChannel(k)) return {};
  TLock lock(FLockObj);
  return PPhaseRes[static_cast<size_t>(k - 1)];
}

Phase TORC_DataManagement::GetPhaseDiff(int k) const {
  if (!ValidChannel(k)) return {};
  TLock lock(FLockObj);
  return PPhaseDiff[static_cast<size_t>(k - 1)];
}

Phase TORC_DataManagement::GetPhasePreDiff(int k) const {
  if (!ValidChannel(k)) return {};
  TLock lock(FLockObj);
  return PPhasePreDiff[static_cast<size_t>(k - 1)];
}

double TORC_DataManagement::GetFrequency(int k) const {
  if (!ValidChannel(k)) return 0;
  TLock lock(FLockObj);
  return FFrequency[static_cast<size_t>(k - 1)];
}

double TORC_DataManagement::GetFrequencyRelative(int k) const {
  if (!ValidChannel(k)) return 0;
  TLock lock(FLockObj);
  return FFrequencyRelative[static_cast<size_t>(k - 1)];
}

double TORC_DataManagement::GetPhaseResNs(int k) const {
  if (!ValidChannel(k)) return 0;
  TLock lock(FLockObj);
  return FPhaseRes_ns[static_cast<size_t>(k - 1)];
}

int TORC_DataManagement::GetPhaseDecimals(int k) const {
  if (!ValidChannel(k)) return 11;
  TLock lock(FLockObj);
  return FPhaseDecimals[static_cast<size_t>(k - 1)];
}

// x is masked with kRingMask, so a running counter wraps into the ring instead of being
// range-checked.
Phase TORC_DataManagement::GetPhaseDLL(int k, int x) const {
  if (!ValidChannel(k)) return {};
  TLock lock(FLockObj);
  return PPhaseDLL[static_cast<size_t>(k - 1)][static_cast<size_t>(x & kRingMask)];
}

double TORC_DataManagement::GetFrequencyAt(int k, int x) const {
  if (!ValidChannel(k)) return 0;
  TLock lock(FLockObj);
  return FFrequencies[static_cast<size_t>(k - 1)][static_cast<size_t>(x & kRingMask)];
}

double TORC_DataManagement::GetPhaseResPsAt(int k, int x) const {
  if (!ValidChannel(k)) return 0;
  TLock lock(FLockObj);
  return FPhaseRes_ps[static_cast<size_t>(k - 1)][static_cast<size_t>(x & kRingMask)];
}

}  // namespace orb
