/*
 * Implements the configuration link over a source-list connection addressed by its multi id, and
 * the report route that lends a session's connection. Open reopens the connection and lends it to
 * the route when there is one. Gather collects tools-buffer text into FPending, which the two read
 * methods hand out. Pump drains reports only when no route reads them, and Close gives the loan
 * back before closing.
 */
#include "config/ConfigLink.h"

#include "session/ORB_Sessions.h"
#include "sources/QM_SourceList.h"

namespace orb {

void TSessionReportRoute::LendConnection(bool lent) { FSession.LendConnection(lent); }

bool TSessionReportRoute::TransferInterrupted() { return FSession.DeviceInterruptedError(); }

TSourceConfigLink::TSourceConfigLink(TSourceList& sources, int multiId, std::string openString,
                                     IConfigReportRoute* route)
    : FSources(sources), FMultiId(multiId), FOpenString(std::move(openString)), FRoute(route) {}

TSourceConfigLink::~TSourceConfigLink() { Lend(false); }

void TSourceConfigLink::Lend(bool lent) {
  // Only a lent connection is given back: the session may be gone by the
  // time a link that never lent it goes.
  if (FRoute == nullptr || FLent == lent) return;
  // FLent records the loan, so Close and the destructor can both call Lend(false) while the route
  // is told only once.
  FRoute->LendConnection(lent);
  FLent = lent;
}

bool TSourceConfigLink::Open(bool contextTool, std::string& error) {
  FPending.clear();
  // A copy is passed because on a failed open its text becomes the error reason.
  std::string text = FOpenString;
  FOwnsConnection = FSources.Multi_OpenConnectionEx(FMultiId, text, false, contextTool) == mcSuccess;
  // Context-tool mode counts only when this open succeeded and the source reports it.
  FContextTool = FOwnsConnection && FSources.Multi_GetContextTool(FMultiId);
  if (!FOwnsConnection) error = text;
  // A stale interruption of the closed session is no answer to this reset.
  if (FRoute != nullptr) FRoute->TransferInterrupted();
  // The connection is lent only when it opened; after a failed open the session's connection stays
  // unlent.
  Lend(FOwnsConnection);
  return FOwnsConnection;
}

void TSourceConfigLink::Pump() {
  // With a route, the session's report thread reads the reports, so the link must not take them as
  // well.
  if (!FOwnsConnection || FRoute != nullptr) return;
  std::string report;
  int64_t deviceMs = 0;
  // At most 64 reports are taken per call, stopping at the first empty one, so one call stays
  // bounded on a busy source.
  for (int i = 0; i < 64; ++i) {
    FSources.Multi_GetReportEx(FMultiId, report, deviceMs);
    if (report.empty()) break;
  }
}

void TSourceConfigLink::Close() {
  Lend(false);
  FOwnsConnection = false;
  FContextTool = false;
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
  // mcTextCut still counts as a read, and the text that did come is kept.
  if (code != mcSuccess && code != mcTextCut) {
    error = text;
    return false;
  }
  FPending += text;
  return true;
}

int TSourceConfigLink::ReadServiceData(size_t count, std::string& data) {
  // On failure Gather puts the reason in `data`, which is where a negative result's reason
  // belongs.
  if (!Gather(data)) return -1;
  // Bytes gathered so far stay in FPending: asking for 4 with 2 pending returns 0, and after 3
  // more arrive the next call returns the first 4 and keeps 1.
  if (FPending.size() < count) return 0;
  data = FPending.substr(0, count);
  FPending.erase(0, count);
  return static_cast<int>(count);
}

int TSourceConfigLink::ReadServiceString(std::string& text) {
  std::string error;
  if (!Gather(error)) return 0;
  // Everything gathered is handed out at once, and 1 is returned even when it is empty.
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
  // Without a route the link reads one report itself; any status other than success or mcTextCut
  // counts as the interruption.
  if (FRoute != nullptr) return FRoute->TransferInterrupted();
  std::string report;
  int64_t deviceMs = 0;
  const int code = FSources.Multi_GetReportEx(FMultiId, report, deviceMs);
  return code != mcSuccess && code != mcTextCut;
}

std::string TSourceConfigLink::TcpAddressText() { return FSources.Multi_GetOwnAddressText(FMultiId); }

}  // namespace orb
