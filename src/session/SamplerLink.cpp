/*
 * Builds a log-source snapshot of a counter session and links that session to the sampler. Each
 * data call from the session or its stores first renews the snapshot if it was marked stale, then
 * forwards the call to the wrapped sampler. UpdateSession always renews the snapshot. SerialNumber
 * and LogSourceInfo answer from the snapshot under FLockObj, while Index, IsCopy and IntervalMs
 * read the session itself.
 */
#include "session/SamplerLink.h"

#include "session/ORB_Sessions.h"

namespace orb {
namespace {

// ChannelName is 1-based and the array is 0-based: channel k goes to slot k-1 for k from 1 to
// kLogEnabledColumns.
void CopyNames(const TQM_ChannelData& data, std::array<std::string, kLogEnabledColumns>& names) {
  for (int k = 1; k <= kLogEnabledColumns; ++k) {
    names[static_cast<size_t>(k - 1)] = data.ChannelName(k);
  }
}

}  // namespace

TLogSourceInfo TQMSessionItem::LogSourceInfo() const {
  TLogSourceInfo info;
  info.Letter = Letter();
  info.FriendlyName = FFriendlyName;
  info.ConnectionString = FOpenString;
  // A copy is always LTV, and so is a counter session set to LTV only.
  info.IsLTV = FIsCopy || FLTVonly;
  // A copy that has a linked session takes its mode, interval, scrambler and channel names from
  // that session. A copy without one falls back to itself. The channel counts below still come
  // from this session's own stores.
  const TQMSessionItem& counter = FIsCopy && FLinkedSession != nullptr ? *FLinkedSession : *this;
  // Without a data header, the mode, interval and scrambler texts keep the defaults of
  // TLogSourceInfo.
  if (counter.FDataHeader) {
    info.ModeText =
        counter.FRawAvg ? "Raw Data Avg." : std::string(counter.FDataHeader->GetModeText());
    info.IntervalText = counter.FDataHeader->GetIntervalText();
    info.ScramblerText = counter.FDataHeader->GetScramblerText();
  }
  info.ChannelCount = FORC_DM->ChannelCount();
  info.VirtualChannelCount = FORC_DM->VirtualChannelCount();
  info.ODICount = FORC_DM->ODICount();
  info.LTVChannelCount = FLTV_DM->ChannelCount();
  info.LTVVirtualChannelCount = FLTV_DM->VirtualChannelCount();
  // The names are the parent's: a copy shows the same channels.
  CopyNames(counter.FChannelData, info.ChannelNames);
  CopyNames(counter.FvirtualChannelData, info.VirtualNames);
  CopyNames(counter.FLTVChannelData, info.LTVNames);
  CopyNames(counter.FVirtualLTVChannelData, info.LTVVirtualNames);
  const TCalibrationData calibration = FLTV_DM->GetCalibrationValues();
  // Only the shorter of the two lengths is copied. If the calibration data is shorter, the
  // remaining slots keep their defaults.
  for (size_t k = 0; k < info.LTVCalibration.size() && k < calibration.size(); ++k) {
    info.LTVCalibration[k] = calibration[k];
  }
  return info;
}

TSamplerLink::TSamplerLink(IDataSampler& sampler, const TQMSessionItem& session)
    : FSampler(sampler), FSession(session) {}

void TSamplerLink::Refresh() {
  // The flag is cleared before the snapshot is read. A MarkStale that arrives during the read then
  // leaves it set, and the next report refreshes again. Clearing it afterwards could lose that
  // mark.
  FStale.store(false, std::memory_order_release);
  TLogSourceInfo info = FSession.LogSourceInfo();
  const uint32_t serial = FSession.SerialNumber();
  // The snapshot is built outside the lock, so a question from the sampler waits only for the
  // move.
  std::lock_guard lock(FLockObj);
  FInfo = std::move(info);
  // A serial of 0xFFFFFFFF maps to -1, the same value FSerialNumber holds before the first
  // refresh.
  FSerialNumber = serial == 0xFFFFFFFF ? -1 : static_cast<int64_t>(serial);
}

void TSamplerLink::AddStrings(int SessId, bool SessIsCopy, const TReportStrings& Strings) {
  // The snapshot is renewed before forwarding, so the sampler's questions during this call see
  // current names and counts.
  RefreshIfStale();
  FSampler.AddStrings(SessId, SessIsCopy, Strings);
}

void TSamplerLink::AddStringsVirtual(int SessId, bool SessIsCopy, const TReportStrings& Strings) {
  RefreshIfStale();
  FSampler.AddStringsVirtual(SessId, SessIsCopy, Strings);
}

void TSamplerLink::AddStringsSpecial(int SessId, bool SessIsCopy, const TReportStrings& Strings) {
  RefreshIfStale();
  FSampler.AddStringsSpecial(SessId, SessIsCopy, Strings);
}

void TSamplerLink::SetSessionSyncTime(int SessId, bool SessIsCopy, std::string_view SyncTime) {
  FSampler.SetSessionSyncTime(SessId, SessIsCopy, SyncTime);
}

void TSamplerLink::AddTimeStamp(int SessId, bool SessIsCopy, int64_t TimeStamp100ms) {
  RefreshIfStale();
  FSampler.AddTimeStamp(SessId, SessIsCopy, TimeStamp100ms);
}

void TSamplerLink::AddWarning(int SessId, bool SessIsCopy, std::string_view Text) {
  RefreshIfStale();
  FSampler.AddWarning(SessId, SessIsCopy, Text);
}

void TSamplerLink::UpdateSession(int SessId, bool SessIsCopy, int Code, std::string_view Text) {
  // The sampler restarts files on these codes: their headers show the change.
  Refresh();
  FSampler.UpdateSession(SessId, SessIsCopy, Code, Text);
}

// Index, IsCopy and IntervalMs come from the session directly, not from the snapshot.
int TSamplerLink::Index() const { return FSession.Index(); }

bool TSamplerLink::IsCopy() const { return FSession.IsCopy(); }

int TSamplerLink::IntervalMs() const { return FSession.IntervalMs(); }

int64_t TSamplerLink::SerialNumber() const {
  std::lock_guard lock(FLockObj);
  return FSerialNumber;
}

TLogSourceInfo TSamplerLink::LogSourceInfo() const {
  std::lock_guard lock(FLockObj);
  return FInfo;
}

void TSamplerLink::SetSamplerLogTypes(uint32_t types) {
  // The log-type mask goes to the session's data store rather than to the sampler.
  FSession.DataManagement()->SetSamplerLogTypes(types);
}

}  // namespace orb
