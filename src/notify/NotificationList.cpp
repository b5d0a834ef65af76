/*
 * Keeps the notification rules and pop-up entries, all TNotification objects shared through
 * std::shared_ptr in FItems, and acts on each incoming message. NotifyMessage first lets
 * NotifyBigMessage update or add a pop-up entry and call FOnPopup. It then lets NotifyMail mail
 * the message to every enabled mail rule whose class, source and codes match, recording sent pairs
 * so that ntOnce rules switch themselves off when complete. ReadSettings parses the stored keys,
 * converting the older layout, and SaveSettings writes them back. Clean runs after reading and
 * after each session-list update, dropping rules whose source or codes are no longer known.
 */
#include "notify/NotificationList.h"

#include <algorithm>
#include <array>
#include <exception>

#include "debuglog/LogUnit.h"
#include "platform/Clock.h"
#include "platform/DateTimeFormat.h"
#include "platform/NumberFormat.h"
#include "settings/App_Settings.h"

namespace orb {

namespace {

constexpr int kMainLog = 1;
// Source index of the logger's own messages. SendMail names it "Logger", and Clean removes any
// rule with a lower index.
constexpr int kLoggerSource = -2;
// A rule's SourceIndex of -1 matches messages of every source.
constexpr int kAllSources = -1;
constexpr std::string_view kSeparator = ", ";
constexpr std::string_view kKeyPrefix = "Notification";
// The store's version format from which the class is a field of its own.
constexpr int kClassFieldVersion = 2;

// Warnings with a code in kBigWarnings get an enabled pop-up entry and other warnings a disabled
// one. Infos get an entry only when their code is in kBigInfos.
constexpr std::array<int, 5> kBigWarnings = {41, 42, 43, 114, 115};
constexpr std::array<int, 7> kBigInfos = {23, 43, 115, 151, 28673, 32593, 32760};
// The name arrays are indexed by enum value in ParseEnum and the name functions. kClasses sets the
// order in which class tables are searched.
constexpr std::array<TNotifyClass, 4> kClasses = {ncErrorWarning, ncInfo, ncHW, ncSW};
constexpr std::array<std::string_view, 3> kNotifyNames = {"Once", "Always", "Big"};
constexpr std::array<std::string_view, 4> kClassNames = {"ErrorWarning", "Info", "HW", "SW"};

// Key(3, "_Codes") gives "Notification_3_Codes".
std::string Key(int i, std::string_view suffix = {}) {
  std::string key(kKeyPrefix);
  key += '_';
  key += IntToText(i);
  key += suffix;
  return key;
}

// Linear search of one class's catalogue; it returns the first record with the code, or nullptr.
const TMessageRecord* FindRecord(TNotifyClass notifyClass, int code) {
  for (const TMessageRecord& record : MessageCatalogue(notifyClass)) {
    if (record.Code == code) return &record;
  }
  return nullptr;
}

bool InClassTable(TNotifyClass notifyClass, int code) { return FindRecord(notifyClass, code) != nullptr; }

bool InAnyTable(int code) {
  return std::any_of(kClasses.begin(), kClasses.end(), [&](TNotifyClass c) { return InClassTable(c, code); });
}

// Always yields at least one field: "1, 2" gives {"1", "2"}, and "" gives {""}.
std::vector<std::string_view> SplitFields(std::string_view text) {
  std::vector<std::string_view> fields;
  for (;;) {
    const size_t at = text.find(kSeparator);
    fields.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return fields;
    text.remove_prefix(at + kSeparator.size());
  }
}

std::string Join(const std::vector<std::string_view>& parts) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += kSeparator;
    out += parts[i];
  }
  return out;
}

// An enumeration field: its number, or one of its names.
template <size_t N>
bool ParseEnum(std::string_view text, const std::array<std::string_view, N>& names, int& value) {
  // A number is tried first and must index `names`. Otherwise the exact name is looked up, so for
  // kNotifyNames both "2" and "Big" give 2.
  int32_t number = 0;
  if (TryTextToInt32(text, number)) {
    if (number < 0 || number >= static_cast<int32_t>(N)) return false;
    value = number;
    return true;
  }
  for (size_t i = 0; i < N; ++i) {
    if (names[i] == text) {
      value = static_cast<int>(i);
      return true;
    }
  }
  return false;
}

bool LooksLikeAddressPart(std::string_view field) {
  return field.find('@') != std::string_view::npos && field.find(' ') == std::string_view::npos;
}

// The main value "enabled, notify, source, type, address, subject[, class]".
// Address lists and subjects may hold ", " themselves: further address
// parts are the fields with an "@" and no blank that follow the first, the
// class is the last field, and the subject is what lies between.
// False when the value is not a rule of the layout (a damaged file).
bool ParseMainValue(std::string_view value, bool withClass, TNotification& n) {
  const std::vector<std::string_view> fields = SplitFields(value);
  const size_t required = withClass ? 7 : 6;
  // Fewer fields cannot be a rule; extra fields belong to addresses or subject.
  if (fields.size() < required) return false;
  // Only the exact words are accepted, as SaveSettings writes them.
  if (fields[0] != "True" && fields[0] != "False") return false;
  n.enabled = fields[0] == "True";
  int number = 0;
  if (!ParseEnum(fields[1], kNotifyNames, number)) return false;
  n.Notify = static_cast<TNotifyType>(number);
  int32_t source = 0;
  // A source that does not exist is kept as it is: cleaning drops the rule.
  if (!TryTextToInt32(fields[2], source)) return false;
  n.SourceIndex = source;
  int32_t type = 0;
  // The type must lie in the enum's range from mtError to mtInfo.
  if (!TryTextToInt32(fields[3], type) || type < mtError || type > mtInfo) return false;
  n.BigMsgType = static_cast<TMsgType>(type);
  // `last` is the index just past the subject.
  const size_t last = withClass ? fields.size() - 1 : fields.size();
  size_t addressEnd = 5;
  while (addressEnd + 1 < last && LooksLikeAddressPart(fields[addressEnd])) ++addressEnd;
  n.EmailAddress = Join({fields.begin() + 4, fields.begin() + static_cast<std::ptrdiff_t>(addressEnd)});
  n.Subject = Join({fields.begin() + static_cast<std::ptrdiff_t>(addressEnd),
                    fields.begin() + static_cast<std::ptrdiff_t>(last)});
  if (!withClass) return true;
  if (!ParseEnum(fields.back(), kClassNames, number)) return false;
  n.NotifyClass = static_cast<TNotifyClass>(number);
  return true;
}

// False at the first field that is no code.
bool ParseCodes(std::string_view text, std::vector<int>& codes) {
  codes.clear();
  // An empty list reads as no codes; Clean then removes such a rule.
  if (text.empty()) return true;
  for (const std::string_view field : SplitFields(text)) {
    int32_t code = 0;
    if (!TryTextToInt32(field, code)) return false;
    codes.push_back(code);
  }
  return true;
}

}  // namespace

// ---- TNotification ---------------------------------------------------------------

std::string_view NotifyTypeName(TNotifyType type) { return kNotifyNames[static_cast<size_t>(type)]; }
std::string_view NotifyClassName(TNotifyClass notifyClass) { return kClassNames[static_cast<size_t>(notifyClass)]; }
// The catalogue size less one is the count that CompleteOnce compares the number of mailed codes
// against.
int ClassCodeCount(TNotifyClass notifyClass) { return static_cast<int>(MessageCatalogue(notifyClass).size()) - 1; }
// Any such code in a rule matches every message code in NotifyMail. CompleteOnce looks only at the
// rule's first code to tell such a rule.
bool IsAllCodes(int code) { return code >= -4 && code <= -1; }

void TNotification::SetDisplayText() {
  Text.clear();
  if (Codes.empty()) return;
  // The first code is looked up in the rule's own class, then in every class table; if none knows
  // it, the number itself is shown. A "..." marks further codes.
  const TMessageRecord* record = FindRecord(NotifyClass, Codes.front());
  for (size_t c = 0; record == nullptr && c < kClasses.size(); ++c) record = FindRecord(kClasses[c], Codes.front());
  Text = record != nullptr ? std::string(record->Text) : IntToText(Codes.front());
  if (Codes.size() > 1) Text += "...";
}

std::string TNotification::ToString() const {
  // A one-line text for logs, with names where SaveSettings writes numbers, and with the codes and
  // lines appended.
  std::string out = enabled ? "True" : "False";
  const std::string source = IntToText(SourceIndex);
  for (const std::string_view part :
       {NotifyTypeName(Notify), std::string_view(source), NotifyClassName(NotifyClass),
        std::string_view(EmailAddress), std::string_view(Subject)}) {
    out += kSeparator;
    out += part;
  }
  for (const int code : Codes) {
    out += kSeparator;
    out += IntToText(code);
  }
  for (const std::string& line : Lines) {
    out += kSeparator;
    out += line;
  }
  return out;
}

// ---- TNotificationList --------------------------------------------------------------

TNotificationList::TNotificationList(const IClock& clock, std::string host)
    : FClock(clock), FHost(std::move(host)) {}

bool TNotificationList::IsBigInfo(int code) {
  return std::find(kBigInfos.begin(), kBigInfos.end(), code) != kBigInfos.end();
}

bool TNotificationList::IsBigWarning(int code) {
  return std::find(kBigWarnings.begin(), kBigWarnings.end(), code) != kBigWarnings.end();
}

bool TNotificationList::NotifyMessage(const TMessageItem& item) {
  const bool shown = NotifyBigMessage(item);
  NotifyMail(item);
  return shown;
}

// The message text becomes the entry's only line, and its code the only code.
std::shared_ptr<TNotification> TNotificationList::AddBigMessage(const TMessageItem& item) {
  auto entry = std::make_shared<TNotification>();
  entry->enabled = true;
  entry->Notify = ntBig;
  entry->SourceIndex = item.sIndex;
  entry->BigMsgType = item.MsgType;
  entry->Lines = {item.Text};
  entry->EmailAddress = "-";
  entry->Subject = "-";
  entry->Codes = {item.Code};
  entry->ViaThread = item.ViaThread;
  entry->SetDisplayText();
  FItems.push_back(entry);
  return entry;
}

bool TNotificationList::NotifyBigMessage(const TMessageItem& item) {
  try {
    const bool wanted = item.MsgType == mtError || item.MsgType == mtWarning ||
                        (item.MsgType == mtInfo && IsBigInfo(item.Code));
    // Errors and infos always get an enabled entry; a warning's entry is enabled only for the
    // codes in kBigWarnings.
    const bool enabled = item.MsgType != mtWarning || IsBigWarning(item.Code);
    // An entry of the same type, source and code is updated where the
    // message's older pop-up may still show it, and moves to the end.
    std::shared_ptr<TNotification> entry;
    // Searches from the end, so the most recent matching entry is reused.
    for (size_t i = FItems.size(); i-- > 0;) {
      const TNotification& old = *FItems[i];
      if (old.Notify == ntBig && old.BigMsgType == item.MsgType && old.SourceIndex == item.sIndex &&
          !old.Codes.empty() && old.Codes.front() == item.Code) {
        entry = FItems[i];
        FItems.erase(FItems.begin() + static_cast<std::ptrdiff_t>(i));
        break;
      }
    }
    if (!wanted) return false;
    // An entry the user switched off stays off when its message comes again.
    const bool wasDisabled = entry != nullptr && !entry->enabled;
    if (entry != nullptr) {
      entry->Lines = {item.Text};
      entry->ViaThread = item.ViaThread;
      FItems.push_back(entry);
    } else {
      entry = AddBigMessage(item);
    }
    entry->enabled = enabled && !wasDisabled;
    // Returns true only when FOnPopup was called, which is the result NotifyMessage passes on.
    if (!entry->enabled || !FOnPopup) return false;
    // The list is told on the main thread, so a worker's message shows at once.
    entry->ViaThread = false;
    FOnPopup(entry);
    return true;
  } catch (const std::exception& e) {
    LogException(kMainLog, "TNotificationList.NotifyBigMessage failed", e);
    return false;
  }
}

void TNotificationList::NotifyMail(const TMessageItem& item) {
  try {
    // Iterates a copy of the pointer list, so each entry stays alive and the loop is unaffected if
    // FItems changes during it.
    for (const std::shared_ptr<TNotification>& pointer : std::vector(FItems)) {
      TNotification& n = *pointer;
      if (!n.enabled || n.Notify == ntBig) continue;
      // Info rules match on message type alone; other classes match when the code is in their
      // class table.
      const bool classMatches = n.NotifyClass == ncInfo ? item.MsgType == mtInfo : InClassTable(n.NotifyClass, item.Code);
      if (!classMatches || (n.SourceIndex != kAllSources && n.SourceIndex != item.sIndex)) continue;
      const std::pair<int, int> pair{item.sIndex, item.Code};
      // An ntOnce rule mails each (source, code) pair only once, so SendMsg never holds a pair
      // twice.
      if (n.Notify == ntOnce && std::find(n.SendMsg.begin(), n.SendMsg.end(), pair) != n.SendMsg.end()) continue;
      const bool codeMatches = std::any_of(n.Codes.begin(), n.Codes.end(),
                                           [&](int code) { return IsAllCodes(code) || code == item.Code; });
      if (!codeMatches) continue;
      // GeneratePlainEmail throws EEMailAddressError for a bad address list, and the catch below
      // logs it.
      SendMail(n, item);
      if (n.Notify == ntOnce) CompleteOnce(n, item);
    }
  } catch (const std::exception& e) {
    LogException(kMainLog, "TNotificationList.NotifyMessage failed", e);
  }
}

std::string TNotificationList::SourceLetter(int sIndex) const {
  // Uses the session's own letter if it has one, else a letter by index: 2 gives "C", 30 gives
  // "30", and a negative index gives "".
  if (sIndex < 0) return "";
  if (sIndex < static_cast<int>(FSessions.size()) && !FSessions[static_cast<size_t>(sIndex)].Letter.empty()) {
    return FSessions[static_cast<size_t>(sIndex)].Letter;
  }
  return sIndex < 26 ? std::string(1, static_cast<char>('A' + sIndex)) : IntToText(sIndex);
}

void TNotificationList::SendMail(const TNotification& n, const TMessageItem& item) {
  std::string source;
  if (item.sIndex == kLoggerSource) {
    source = " Logger";
  } else {
    source = " Source " + SourceLetter(item.sIndex);
    if (item.sIndex >= 0 && item.sIndex < static_cast<int>(FSessions.size()) &&
        !FSessions[static_cast<size_t>(item.sIndex)].FriendlyName.empty()) {
      source += " " + FSessions[static_cast<size_t>(item.sIndex)].FriendlyName;
    }
  }
  std::vector<std::string> body;
  body.reserve(n.Lines.size() + 2);
  body.push_back(item.Text);
  body.insert(body.end(), n.Lines.begin(), n.Lines.end());
  // A last body line with the local time, the code in decimal and hex, and the source.
  std::string stamp = FormatDateTime("YYYY-MM-DD HH:NN:SS.ZZZ", FClock.NowLocal());
  stamp += " Notification(" + IntToText(item.Code) + "=0x" +
           IntToHex(static_cast<uint32_t>(item.Code), 2) + ")" + source;
  body.push_back(std::move(stamp));
  // The source text begins with its own blank.
  const std::string subject = n.Subject == kDefaultNotificationSubject ? FHost + source + " " + item.Text : n.Subject;
  TEMailMessage message = GeneratePlainEmail(FSenderName, n.EmailAddress, std::move(body), subject);
  // Without a mail sender the message is built and discarded.
  if (FMailSender != nullptr) FMailSender->Send(std::move(message));
}

// Decides whether an ntOnce rule has done its work. Example: codes {7, 9} with SourceIndex 0
// completes once (0,7) and (0,9) were mailed. With SourceIndex -1 and three existing sessions,
// each code needs three pairs, one per source, because pairs never repeat.
void TNotificationList::CompleteOnce(TNotification& n, const TMessageItem& item) {
  n.SendMsg.emplace_back(item.sIndex, item.Code);
  const bool allCodes = !n.Codes.empty() && IsAllCodes(n.Codes.front());
  const auto pairsOfSource = [&](int source) {
    return std::count_if(n.SendMsg.begin(), n.SendMsg.end(), [&](const auto& p) { return p.first == source; });
  };
  const auto pairsOfCode = [&](int code) {
    return std::count_if(n.SendMsg.begin(), n.SendMsg.end(), [&](const auto& p) { return p.second == code; });
  };
  bool complete = false;
  if (!allCodes && n.SourceIndex != kAllSources) {
    // Every selected code of the one source has been mailed.
    complete = std::all_of(n.Codes.begin(), n.Codes.end(), [&](int code) { return pairsOfCode(code) > 0; });
  } else if (!allCodes) {
    complete = std::all_of(n.Codes.begin(), n.Codes.end(),
                           [&](int code) { return pairsOfCode(code) >= FCountAllSessions; });
  } else if (n.SourceIndex != kAllSources) {
    // Rules with codes from -4 to -1 count every distinct code mailed from their one source
    // against the class's code count.
    complete = pairsOfSource(n.SourceIndex) >= ClassCodeCount(n.NotifyClass);
    if (complete) LogDebug(kMainLog, "Notification Once: einfache Source, alle Codes: fertig " + n.ToString());
  } else {
    // With no existing session an all-source rule never completes.
    complete = FCountAllSessions > 0;
    for (size_t index = 0; complete && index < FSessions.size(); ++index) {
      // Only sessions that exist must have reached the count.
      if (FSessions[index].Exists) complete = pairsOfSource(static_cast<int>(index)) >= ClassCodeCount(n.NotifyClass);
    }
    if (complete) LogDebug(kMainLog, "Notification Once: alle Sourcen, alle Codes: fertig " + n.ToString());
  }
  // Switched off, not removed, so it is still saved and shown.
  if (complete) n.enabled = false;
}

bool TNotificationList::SessionExists(int index) const {
  return index >= 0 && index < static_cast<int>(FSessions.size()) && FSessions[static_cast<size_t>(index)].Exists;
}

void TNotificationList::UpdateSessionList(std::vector<TNotifySession> sessions) {
  FSessions = std::move(sessions);
  FCountAllSessions = static_cast<int>(
      std::count_if(FSessions.begin(), FSessions.end(), [](const TNotifySession& s) { return s.Exists; }));
  // A new session list may remove rules whose source no longer exists.
  Clean();
}

void TNotificationList::Clean() {
  // Runs from the end, so erasing an entry does not shift those still to be checked.
  for (size_t i = FItems.size(); i-- > 0;) {
    TNotification& n = *FItems[i];
    const bool sourceGone = n.SourceIndex >= 0 && !SessionExists(n.SourceIndex);
    const bool mailable = !n.EmailAddress.empty() && !n.Subject.empty();
    // Source indexes of -1 and -2 are kept without a session; ntBig entries need no address or
    // subject.
    if (sourceGone || n.SourceIndex < kLoggerSource || (n.Notify != ntBig && !mailable)) {
      FItems.erase(FItems.begin() + static_cast<std::ptrdiff_t>(i));
      continue;
    }
    // Big entries may use a code from any table, mail rules only codes of their own class. The
    // first unknown code and every code after it are cut off.
    const auto unknown = std::find_if(n.Codes.begin(), n.Codes.end(), [&](int code) {
      return n.Notify == ntBig ? !InAnyTable(code) : !InClassTable(n.NotifyClass, code);
    });
    n.Codes.erase(unknown, n.Codes.end());
    if (n.Codes.empty()) FItems.erase(FItems.begin() + static_cast<std::ptrdiff_t>(i));
  }
}

void TNotificationList::ReadSettings(TAppSettings& settings) {
  FItems.clear();
  const bool oldLayout = settings.VersionFormat() < kClassFieldVersion;
  // The count is read within 0 to 10000, and line counts below within 0 to 1000.
  const int count = settings.GetBoundedValue(std::string(kKeyPrefix) + "_Count", 0, 0, 10000);
  for (int i = 1; i <= count; ++i) {
    auto n = std::make_shared<TNotification>();
    // A rule that cannot be read stops the start-up, so that it is mended
    // rather than dropped by the next save.
    const std::string value = settings.GetValue(Key(i), "");
    if (!ParseMainValue(value, !oldLayout, *n)) settings.ThrowBadValue(Key(i), NotAValidMessage(value, "notification rule"));
    const std::string codes = settings.GetValue(Key(i, "_Codes"), "");
    if (!ParseCodes(codes, n->Codes)) settings.ThrowBadValue(Key(i, "_Codes"), NotAValidMessage(codes, "list of codes"));
    if (oldLayout) {
      for (int& code : n->Codes) {
        // The old layout's values -3 and -5 are mapped to -1 and -2.
        if (code == -3) code = -1;
        if (code == -5) code = -2;
      }
      // The old layout has no class: the table of the first code tells it.
      for (const TNotifyClass c : kClasses) {
        if (!n->Codes.empty() && InClassTable(c, n->Codes.front())) {
          n->NotifyClass = c;
          break;
        }
      }
    }
    const int lines = settings.GetBoundedValue(Key(i, "_LinesCount"), 0, 0, 1000);
    for (int j = 1; j <= lines; ++j) n->Lines.push_back(settings.GetValue(Key(i, "_Line" + IntToText(j)), ""));
    n->SetDisplayText();
    FItems.push_back(std::move(n));
  }
  // Rules that are well formed but refer to unknown sources or codes are dropped here, not
  // rejected.
  Clean();
}

void TNotificationList::SaveSettings(TAppSettings& settings) const {
  // Removing every key first leaves no stale numbered keys when the list has shrunk.
  settings.RemoveKeys(kKeyPrefix);
  settings.SetVersionFormat(kClassFieldVersion);
  int i = 0;
  for (const std::shared_ptr<TNotification>& pointer : FItems) {
    const TNotification& n = *pointer;
    // Pop-ups of errors and infos are on unless switched off: only those
    // switched off, and those of warnings, are worth keeping.
    if (n.Notify == ntBig && n.enabled && n.BigMsgType != mtWarning) continue;
    // Keys are numbered 1, 2, … over the entries kept, with no gaps for skipped ones, as
    // ReadSettings expects.
    ++i;
    std::string value = n.enabled ? "True" : "False";
    for (const std::string& part :
         {IntToText(n.Notify), IntToText(n.SourceIndex), IntToText(n.BigMsgType), n.EmailAddress, n.Subject,
          IntToText(n.NotifyClass)}) {
      value += kSeparator;
      value += part;
    }
    settings.SetValue(Key(i), value);
    std::string codes;
    for (const int code : n.Codes) {
      if (!codes.empty()) codes += kSeparator;
      codes += IntToText(code);
    }
    settings.SetValue(Key(i, "_Codes"), codes);
    settings.SetValue(Key(i, "_LinesCount"), static_cast<int32_t>(n.Lines.size()));
    for (size_t j = 0; j < n.Lines.size(); ++j) {
      settings.SetValue(Key(i, "_Line" + IntToText(static_cast<int64_t>(j + 1))), n.Lines[j]);
    }
  }
  settings.SetValue(std::string(kKeyPrefix) + "_Count", static_cast<int32_t>(i));
}

void TNotificationList::Add(std::shared_ptr<TNotification> item) {
  // A null pointer is ignored, so every entry of FItems can be dereferenced.
  if (item) FItems.push_back(std::move(item));
}

std::shared_ptr<TNotification> TNotificationList::GetItem(int index) const {
  // An index out of range yields nullptr; SetItem and Delete ignore it.
  if (index < 0 || index >= Count()) return nullptr;
  return FItems[static_cast<size_t>(index)];
}

void TNotificationList::SetItem(int index, std::shared_ptr<TNotification> item) {
  if (index < 0 || index >= Count() || !item) return;
  FItems[static_cast<size_t>(index)] = std::move(item);
}

void TNotificationList::Delete(int index) {
  if (index < 0 || index >= Count()) return;
  FItems.erase(FItems.begin() + index);
}

}  // namespace orb
