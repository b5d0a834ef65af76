#include "config/ConfigLink.h"

#include "sources/QM_SourceList.h"

namespace orb {

TSourceConfigLink::TSourceConfigLink(TSourceList& sources, int multiId, std::string openString)
    : FSources(sources), FMultiId(multiId), FOpenString(std::move(openString)) {}

bool TSourceConfigLink::Open(bool /*contextTool*/, std::string& error) {
  FPending.clear();
  std::string text = FOpenString;
  FOwnsConnection = FSources.Multi_OpenConnectionEx(FMultiId, text, false) == mcSuccess;
  if (!FOwnsConnection) error = text;
  return FOwnsConnection;
}

void TSourceConfigLink::Pump() {
  if (!FOwnsConnection) return;
  std::string report;
  int64_t deviceMs = 0;
  for (int i = 0; i < 64; ++i) {
    FSources.Multi_GetReportEx(FMultiId, report, deviceMs);
    if (report.empty()) break;
  }
}

void TSourceConfigLink::Close() {
  FOwnsConnection = false;
  FSources.Multi_CloseConnection(FMultiId);
  FPending.clear();
}

bool TSourceConfigLink::SendCommand(const std::string& command, std::string& error) {
  std::string bytes = command;
  if (FSources.Multi_SendCommand(FMultiId, bytes) == mcSuccess) return true;
  error = bytes;
  return false;
}

bool TSourceConfigLink::Gather(std::string& error) {
  Pump();
  std::string text;
  const int code = FSources.Multi_GetToolsDataString(FMultiId, text);
  if (code != mcSuccess && code != mcTextCut) {
    error = text;
    return false;
  }
  FPending += text;
  return true;
}

int TSourceConfigLink::ReadServiceData(size_t count, std::string& data) {
  if (!Gather(data)) return -1;
  if (FPending.size() < count) return 0;
  data = FPending.substr(0, count);
  FPending.erase(0, count);
  return static_cast<int>(count);
}

int TSourceConfigLink::ReadServiceString(std::string& text) {
  std::string error;
  if (!Gather(error)) return 0;
  text.swap(FPending);
  FPending.clear();
  return 1;
}

int TSourceConfigLink::PendingCommands() {
  Pump();
  return FSources.Multi_GetPendingCmdsCount(FMultiId);
}

void TSourceConfigLink::SetFirmwareVersion(int firmware) {
  FSources.Multi_SetFirmwareVersion(FMultiId, firmware);
}

bool TSourceConfigLink::TransferInterrupted() {
  std::string report;
  int64_t deviceMs = 0;
  const int code = FSources.Multi_GetReportEx(FMultiId, report, deviceMs);
  return code != mcSuccess && code != mcTextCut;
}

std::string TSourceConfigLink::TcpAddressText() { return std::string(); }

}  // namespace orb
