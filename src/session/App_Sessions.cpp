/*
 * Implements the shared parts of a session. Construction gives each session a fresh generation
 * number, names its counter and virtual channels after its letter, and keeps the message and
 * update callbacks. Every message goes through AddMessage, which stamps it with the session's
 * index and colour and hands it to the owner's callback; AddError also writes it to the log first.
 * The debug tag built by SetDbgTag starts each log line and ToString, and UpdateIndex rebuilds it
 * from the stored class name.
 */
#include "session/App_Sessions.h"

#include "debuglog/LogUnit.h"
#include "platform/NumberFormat.h"

namespace orb {
namespace {

// A process-wide counter starting at 1; fetch_add hands each caller a distinct value even when
// sessions are created on different threads, so relaxed ordering is enough.
uint64_t NextGeneration() {
  static std::atomic<uint64_t> next{1};
  return next.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

TSessionItem::TSessionItem(int aLogId, TOnSessionMsg aOnMsg, TOnSessionUpdate aOnUpdate, int aIndex,
                           bool aIsCopy)
    : FIsCopy(aIsCopy),
      FIndex(aIndex),
      FGeneration(NextGeneration()),
      FLogId(aLogId),
      FOnMsg(std::move(aOnMsg)),
      FOnUpdate(std::move(aOnUpdate)) {
  // FIndex is already set by the initializer list here, so index 0 gives channel names
  // "Channel_A1", "Channel_A2" and so on.
  FChannelData.SetNames("Channel_" + Letter());
  FvirtualChannelData.SetNames("VChannel_" + Letter());
}

// Index 2 gives "C".
std::string TSessionItem::Letter() const { return std::string(1, static_cast<char>('A' + FIndex)); }

void TSessionItem::SetDbgTag(std::string_view className) {
  FClassName = className;
  // A copy at index 3 gets e.g. "TQMSessionItem[3/True]".
  FDbgTag = FClassName + "[" + IntToText(FIndex) + "/" + (FIsCopy ? "True" : "False") + "]";
}

void TSessionItem::SetOpenParams(const std::string& aOpenString, int aConnectionType,
                                 const std::string& friendly, int32_t aColor) {
  FOpenString = aOpenString;
  FConnectionType = aConnectionType;
  FFriendlyName = friendly;
  FColor = aColor;
  // The text is built inside a lambda and passed unbuilt, with the colour written as six hex
  // digits.
  LogDebugLazy(FLogId, [&] {
    return FDbgTag + ".SetOpenParams " + FOpenString + ", type=" + IntToText(FConnectionType) +
           ", " + FFriendlyName + ", color=" + IntToHex(static_cast<uint32_t>(FColor), 6);
  });
}

void TSessionItem::UpdateIndex(int aIndex) {
  FIndex = aIndex;
  // Later log lines and ToString then show the new index under the same class name.
  SetDbgTag(FClassName);
}

void TSessionItem::AddMessage(TMsgType type, int code, int subCode, const std::string& text) {
  // With no receiver the message is dropped; AddError has still logged it.
  if (!FOnMsg) return;
  TMessageItem item;
  item.sIndex = FIndex;
  item.sColor = FColor;
  item.Text = text;
  item.MsgType = type;
  item.Code = code;
  item.SubCode = subCode;
  // Set for every message, whichever thread calls.
  item.ViaThread = true;
  FOnMsg(std::move(item));
}

void TSessionItem::AddError(int code, int subCode, const std::string& text) {
  LogError(".AddError Code=" + IntToText(code) + "/" + IntToText(subCode) + ": " + text);
  AddMessage(mtError, code, subCode, text);
}

void TSessionItem::AddWarning(int code, int subCode, const std::string& text) {
  AddMessage(mtWarning, code, subCode, text);
}

void TSessionItem::AddInfo(int code, int subCode, const std::string& text) {
  AddMessage(mtInfo, code, subCode, text);
}

std::string TSessionItem::ToString() const {
  std::string text = FDbgTag + ", " + FOpenString;
  if (!FFriendlyName.empty()) text += ", " + FFriendlyName;
  return text;
}

void TSessionItem::Log(std::string_view text) const {
  // LogActive is checked first so no text is concatenated while the log is off.
  if (LogActive(FLogId)) LogDebug(FLogId, FDbgTag + std::string(text));
}

void TSessionItem::LogError(std::string_view text) const {
  if (LogActive(FLogId)) LogErrorText(FLogId, FDbgTag + std::string(text));
}

}  // namespace orb
