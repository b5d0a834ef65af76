// The report pump: what the report thread calls over and over. Each call
// returns at most one report and applies the rules that make the stream
// trustworthy: held-back reports first, repeated errors once, lost
// connections closed, the per-second count check on every time stamp,
// ignore spans after a restarted data stream, recordings and file pacing.
//
// Both forms run the same rules: the text pump takes the record pump's
// record and writes it as its line (text sources keep their line as read).
#include <array>

#include "debuglog/LogUnit.h"
#include "devices/file/QM_FileDevice.h"
#include "platform/NumberFormat.h"
#include "protocol/ByteOrder.h"
#include "protocol/QM_ESPReport.h"
#include "protocol/QM_Header.h"
#include "sources/QM_SourceItem.h"

namespace orb {
namespace {

// Expected counts by interval index: up to index 6 (per 0x7016 tick) and 9
// (per 0x7015 second) measurements per tick, above ticks per measurement.
constexpr std::array<int, 14> kPerTick16 = {100, 50, 20, 10, 5, 2, 1, 2, 5, 10, 20, 50, 100, 200};
// Worked values: at index 3 a 0x7016 tick should carry 10 measurements and a 0x7015 second 100; at
// index 8 a 0x7016 stream expects one measurement every 5 ticks, while a 0x7015 second, still
// within its per-tick range, expects 2 measurements.
constexpr std::array<int, 14> kPerTick15 = {1000, 500, 200, 100, 50, 20, 10, 5, 2, 1, 2, 5, 10, 20};
// The last index at which each table holds a count per stamp; above it, the entry is the number of
// stamps that should pass before one measurement.
constexpr int kLastPerTick16 = 6;
constexpr int kLastPerTick15 = 9;

// Only phase, double and int32 records under a non-message header count as data, for the
// per-second count, the last ORC header, the ColdFire channel count and replay pacing.
bool IsDataRecord(const TQM_ReportStruct& record) {
  const TQM_ReportType type = record.GetReportType();
  return (type == rt_Phase || type == rt_Double || type == rt_Int32) &&
         !IsMessageHeader(static_cast<uint32_t>(record.GetHeader()));
}

// Writes the value most significant byte first, e.g. 123 becomes 00 00 00 7B; this builds the
// seconds payload of a 0x7015 made from a whole-second 0x7016.
std::string BigEndianValue(uint32_t value) {
  std::string bytes(4, '\0');
  StoreBE32(reinterpret_cast<uint8_t*>(bytes.data()), value);
  return bytes;
}

}  // namespace

// The record form passes no line, so ForwardToServer writes the record's own text for the data
// server.
void TSourceItem::GetReportStruct(TQM_ReportStruct& record) {
  PumpRecord(record);
  if (TcpServerRunning()) ForwardToServer(record, {});
}

// Sends one report to the data-server clients; a 0x7016 held by TakeMessage in the same pump call
// replaces the 0x7015 made from it.
void TSourceItem::ForwardToServer(const TQM_ReportStruct& record, std::string_view line) {
  const TQM_ReportType type = record.GetReportType();
  if (type == rt_None || type == rt_Error || record.GetHeader() == kHeaderAppData ||
      record.GetHeader() == kHeaderServerNotice) {
    // Records that are never forwarded also drop any held 0x7016 stamp.
    FHasServerStamp = false;
    return;
  }
  if (FHasServerStamp) {
    // A full second of a forwarded 0x7016 stream goes out as the counter
    // sent it, so a client's stream checks see the stamps the counter made.
    FHasServerStamp = false;
    FServerLine.clear();
    AppendReportStructText(FServerLine, FCodec, FServerStamp);
    FTcpServer->TakeDllData(FServerLine);
    return;
  }
  // Without a caller's line the record's text is written into the reused FServerLine buffer.
  if (line.empty()) {
    FServerLine.clear();
    AppendReportStructText(FServerLine, FCodec, record);
    line = FServerLine;
  }
  FTcpServer->TakeDllData(line);
}

// deviceMs is -1 without an open device; an error record returns its own code and text instead of
// QM_No_Err.
TQM_Result TSourceItem::GetReport(std::string& report, int64_t& deviceMs) {
  report.clear();
  FLineIsRecordText = false;
  const bool asRead = PumpRecord(FTextRecord);
  deviceMs = FActualDevice ? FActualDevice->DeviceMs() : -1;
  switch (FTextRecord.GetReportType()) {
    case rt_None:
      return QM_No_Err;
    case rt_Error:
      report = FTextRecord.GetErrorText();
      return FTextRecord.GetErrorCode();
    default:
      // A text source's record that was pumped as read keeps the decoder's line; every record that
      // was held, made or changed is written from the record.
      if (asRead && FdasSindASCIIdaten && FActualDevice) {
        report = FActualDevice->Decoder()->LastLine();
        // An ESP counter's records are continued by the source after decoding.
        FLineIsRecordText = FRecordReadNow && FDevice->PeerType() != ptESP;
      } else {
        AppendReportStructText(report, FCodec, FTextRecord);
      }
      if (TcpServerRunning()) ForwardToServer(FTextRecord, report);
      return QM_No_Err;
  }
}

// The item is one length byte followed by the report, e.g. a 12-byte report gives a 13-byte item
// starting with 12; it goes to the archive and to the data server alike.
void TSourceItem::ArchiveLastReport() {
  // An item's length is one byte: longer reports (large packed ones) are
  // not archived.
  const std::string_view report = FActualDevice->Decoder()->LastBinaryReport();
  if (report.empty() || report.size() > 255) return;
  FArchiveItem.assign(1, static_cast<char>(report.size()));
  FArchiveItem.append(report);
  if (FArchive != nullptr) FArchive->ArchiveData(FArchiveItem);
  if (TcpServerRunning()) FTcpServer->ArchiveData(FArchiveItem);
}

// Takes the record from the first of these that has one: the held record, the stored count-check
// error, then (with a live connection) client application data, a server notice, and finally the
// device. Returns true only when the record is still as read, so the decoder's last line may stand
// for it.
bool TSourceItem::PumpRecord(TQM_ReportStruct& record) {
  record.Clear();
  bool asRead = true;
  FRecordReadNow = false;
  if (FHasHeldRecord) {
    record = FHeldRecord;
    FHasHeldRecord = false;
  } else if (!FProcessStringReceived_ASCII.empty()) {
    record.SetMessage(kHeaderDataCheck, FProcessStringReceived_ASCII);
    FProcessStringReceived_ASCII.clear();
    return false;
  } else if (!FActualDevice || !(FDevice->PortIsOpened() || FDevice->ReopensLostLink())) {
    return false;
  } else if (std::string appData = TcpServerRunning() ? FTcpServer->GetAppData() : std::string();
             !appData.empty()) {
    // A data-server client's application data comes first; nothing is read.
    Log(".GetReportStruct AppData 7F40; " + appData);
    record.SetMessage(kHeaderAppData, appData);
    return false;
  } else if (std::string notice = TcpServerRunning() ? FTcpServer->TakeNotice() : std::string();
             !notice.empty()) {
    record.SetMessage(kHeaderServerNotice, notice);
    return false;
  } else {
    // FRecordReadNow is set only here, so a held record's line is never treated as the record's
    // own text.
    ReadDeviceRecord(record);
    FRecordReadNow = true;
  }

  switch (record.GetReportType()) {
    case rt_None:
      return asRead;
    case rt_Error:
      HandleError(record);
      asRead = false;
      break;
    default:
      // A good record clears the remembered error text, so a later repeat of an old error is
      // delivered again.
      FLastDeviceErrorMessage.clear();
      FCodec.FHeader = static_cast<uint16_t>(record.GetHeader());
      FCodec.FIsData = IsDataRecord(record);
      // FDataHeader keeps the last data header, whose interval index the count check uses.
      if (FCodec.FIsData) FCodec.FDataHeader = FCodec.FHeader;
      // An ESP counter's values and tables need the source's state
      // (phase continuation, LTV groups, connected users).
      if (FCodec.FIsData) {
        // ESP processing runs only on data that TakeData kept; for messages it runs before
        // TakeMessage can clear or replace them.
        asRead = TakeData(record);
        if (asRead && FDevice && FDevice->PeerType() == ptESP)
          ProcessESPRecord(FCodec, *this, record);
      } else {
        if (FDevice && FDevice->PeerType() == ptESP) ProcessESPRecord(FCodec, *this, record);
        asRead = TakeMessage(record);
      }
      break;
  }
  // Records dropped by HandleError, TakeData or TakeMessage end here unlogged and unrecorded.
  if (record.GetReportType() == rt_None) return false;

  const uint32_t header = static_cast<uint32_t>(record.GetHeader());
  if (record.GetReportType() == rt_Error) {
    LogErrorText(FLogId, FDbgTag + ".GetReportStruct failed: " + record.ToString());
  } else {
    LogDebugLazy(FLogId, [&] { return FDbgTag + ".GetReportStruct: " + record.ToString(); });
    // A plain 0x7015 is left out here because the count check sets FLastOrcHeader for it itself,
    // after testing the previous header.
    if (IsDataRecord(record) || (HeaderIsTimestampOrORC(header) && header != kHeaderTimestamp)) {
      FCodec.FLastOrcHeader = header;
    }
  }
  // The recording gets the line as read for text sources, else the record's text; error records
  // are never recorded.
  if (FReportStream.IsOpen() && record.GetReportType() != rt_Error) {
    if (asRead && FdasSindASCIIdaten) {
      AppendReportLine(FActualDevice->Decoder()->LastLine());
    } else {
      FReportLine.clear();
      AppendReportStructText(FReportLine, FCodec, record);
      AppendReportLine(std::string(FReportLine));
    }
  }
  // HandleError may have closed the connection, leaving no device.
  if (!FActualDevice) return asRead;  // the connection was closed
  if (IsDataRecord(record) && FDevice->PeerType() == ptColdfire) {
    FDevice->SetORCChannelCount(record.GetValueCount());
  }
  record.SetDeviceMs(FActualDevice->DeviceMs());
  // When FileDataWait is set, each data record sets the replay wait from its header; otherwise,
  // until the file has given a time stamp, a fixed wait is used.
  if (FFileDevice != nullptr && FReplayPacing && record.GetReportType() != rt_Error) {
    if (FConnection.FileDataWait) {
      if (IsDataRecord(record)) FFileDevice->SetWaitMs(GetHeaderMs(header));
    } else if (!FFileDevice->TimestampReceived()) {
      FFileDevice->SetWaitMs(TQM_FileDeviceItem::kWaitWithoutTimestampMs);
    }
  }
  return asRead;
}

// An exception becomes a QM_Err_Exception record; only a read that succeeded is archived.
void TSourceItem::ReadDeviceRecord(TQM_ReportStruct& record) {
  try {
    FActualDevice->GetReportStruct(record);
    if (FArchive != nullptr || TcpServerRunning()) ArchiveLastReport();
  } catch (const std::exception& e) {
    // The session reports the error and keeps reading.
    LogErrorText(FLogId, FDbgTag + ".GetReportStruct GetReportString failed");
    record.SetError(QM_Err_Exception,
                    "GetReportString failed: EXCEP(" + ExceptionClassName(e) + ") " + e.what());
  }
}

// Turns device errors into what the caller sees: a receive-buffer overflow becomes a message after
// the counts are reset, lost links close the connection, a USB device that is not connected stays
// open for another try, and a reconnect resets the checks.
void TSourceItem::HandleError(TQM_ReportStruct& record) {
  const TQM_Result code = record.GetErrorCode();
  std::string text = record.GetErrorText();
  switch (code) {
    case QM_Err_ReceiveBufferOverflow:
      ResetAfterBufferCleared();
      ResetChecks(": receive buffer cleared");
      record.SetMessage(kHeaderBufferOverflow, "Buffer cleared after buffer overflow");
      return;
    case QM_WriteError:
      text = "No connection to device. Port closed";
      CloseAfterError(".GetReportStruct: Port closed because of WriteError");
      break;
    case QM_DeviceNotConnected:
      if (FDevice && FDevice->IsUSBDevice()) {
        text = "No connection to USB device. Please check connector";
        Log(".GetReportStruct: USB DeviceNotConnectedError -> try again");
      } else {
        text = "No connection to device. Port closed";
        CloseAfterError(".GetReportStruct: Port closed because of DeviceNotConnected");
      }
      break;
    case QM_HardwareFault:
      text += " Connection closed";
      CloseAfterError(".GetReportStruct: Port closed because of HardwareFault");
      break;
    case QM_Err_ServerDown:
      text = "No connection to server. Please check if server is running";
      CloseAfterError(".GetReportStruct: Port closed because of ServerDown");
      break;
    case QM_Err_Reconnected:
      Log(".GetReportStruct: Reconnected -> clear LTVData received, reset data/timestamp checks");
      FCodec.FLTVReceived = false;
      ResetChecks(": reconnected");
      break;
    case QM_Err_Disconnected:
      text = "No connection to device. Port closed";
      CloseAfterError(".GetReportStruct: Port closed because of Disconnected");
      break;
    default:
      break;
  }
  // The same error again and again would flood the caller: only a new
  // text is delivered.
  if (text == FLastDeviceErrorMessage) {
    record.Clear();
    return;
  }
  FLastDeviceErrorMessage = text;
  record.SetError(code, text);
}

void TSourceItem::CloseAfterError(std::string_view reason) {
  Log(reason);
  CloseConnection();
}

// The ignore counter drops one data record per call, e.g. from 10 the next ten data records vanish
// and the tenth logs the end; data are counted only after the first time stamp.
bool TSourceItem::TakeData(TQM_ReportStruct& record) {
  if (ignoreDataPerSecondCounter > 0) {
    // The device repeats data after a restart of its stream: drop them,
    // and a packed report's remaining parts with them.
    FCodec.FPacked = false;
    FCodec.PackCount = 0;
    if (--ignoreDataPerSecondCounter == 0) Log(".GetReportStruct END ignore Data");
    record.Clear();
    return false;
  }
  if (!FCodec.FirstDataReceived) Log(".GetReportStruct: FirstDataReceived");
  FCodec.FirstDataReceived = true;
  if (FCodec.FirstTimestampReceived) ++FCodec.dataPerSecondCounter;
  return true;
}

// FHeader is set before the codec counts, because the count check reads the stamp's header from
// it.
void TSourceItem::CountTimestamp(TQM_ReportStruct& record, std::string_view operation) {
  const auto header = static_cast<uint16_t>(record.GetHeader());
  const uint32_t value = record.GetCardinal();
  FCodec.FHeader = header;
  FCodec.CountTimestamp(".GetReportStruct");
  // The last second in seconds, whichever unit the stamp counts in.
  FDevice->SetReceivedSec(header == kHeaderTimestampTenths ? value / 10 : value);
  if (FFileDevice != nullptr) FFileDevice->SetTimestampReceived();
  const std::string error = CheckDataPerSecondCounter();
  if (error.empty()) return;
  LogDebugLazy(FLogId, [&] {
    return FDbgTag + ".GetReportStruct " + std::string(operation) +
           " - Fehlerreport 7F22 aufbewahren: " + error;
  });
  // The stored text goes out on the next pump call under kHeaderDataCheck, which adds its own
  // header.
  FProcessStringReceived_ASCII = error.substr(6);  // without "7F22: "
}

// Returns true when the record stays as read; false when it was replaced by a made message or
// cleared.
bool TSourceItem::TakeMessage(TQM_ReportStruct& record) {
  const auto header = static_cast<uint16_t>(record.GetHeader());
  switch (header) {
    // A text source's version line is passed on as read, with no library version added and the
    // header lines left unchanged.
    case kHeaderVersion: {
      FIsLTVonly = FActualDevice->IsLTVonly();
      if (FdasSindASCIIdaten) return true;
      std::string version(record.PayloadView());
      if (FDevice->PeerType() == ptColdfire) {
        const size_t user = version.find("User");
        // Keeps "User" and the one character after it, e.g. "FW 67 User 12" becomes "FW 67 User ".
        if (user != std::string::npos) version.resize(std::min(version.size(), user + 5));
      }
      version += " / SW: ";
      version += kLibraryVersion;
      if (version != FDeviceVersion) {
        // The new version takes the old one's place behind the source's own
        // lines: a stream whose version keeps changing must not grow the
        // headers without end.
        for (const int id : {FLogId, FLogIdStream}) {
          std::vector<std::string> lines = GetHeaderLines(id);
          if (!lines.empty() && lines.back() == FDeviceVersion) {
            lines.back() = version;
          } else {
            lines.push_back(version);
          }
          SetHeaderLines(id, std::move(lines));
        }
        FDeviceVersion = version;
      }
      record.SetMessage(kHeaderVersion, version);
      return false;
    }
    case kHeaderTimestamp:
      CountTimestamp(record, "7015");
      return true;
    case kHeaderTimestampTenths: {
      CountTimestamp(record, "7016");
      const uint32_t tenths = record.GetCardinal();
      // A whole second goes out as a 0x7015 with the seconds, e.g. 1230 tenths as second 123;
      // ticks between seconds pass only while Fsend7016 is on.
      if (tenths % 10 == 0) {
        // With the ticks between the seconds going out too, the clients
        // get the counter's 0x7016 stream unchanged; otherwise its seconds.
        if (FCodec.Fsend7016 && TcpServerRunning()) {
          FServerStamp = record;
          FHasServerStamp = true;
        }
        record.SetMessage(kHeaderTimestamp, BigEndianValue(tenths / 10));
        return false;
      }
      if (!FCodec.Fsend7016) record.Clear();
      return FCodec.Fsend7016;
    }
    case kHeaderSettingsChanged:
      ResetChecks("GetReportStruct: header changed");
      return true;
    case kHeaderChannelSelection:
      Log(".GetReportStruct Do NOT report ChannelSelection data to app");
      record.Clear();
      return false;
    case kHeaderBufferCleared:
      ResetAfterBufferCleared();
      ResetChecks(": receive buffer cleared");
      return true;
    case kHeaderBufferOverflow:
      ResetChecks(": receive buffer cleared");
      return true;
    case kHeaderIgnoreSpan:
    case kHeaderIgnoreSpanToo: {
      const uint32_t second = record.GetCardinal();
      // The span applies only to the second just received; its length is this second's data count,
      // or the count saved at the last buffer clear when that is zero.
      if (second == FDevice->ReceivedSec()) {
        ignoreDataPerSecondCounter = FCodec.dataPerSecondCounter != 0 ? FCodec.dataPerSecondCounter
                                                                      : dataPerSecondCounterReset;
        std::string text = ".GetReportStruct START ignore Data";
        if (header == kHeaderIgnoreSpanToo) {
          text += ", ignoreDataPerSecondCounter=" + IntToText(ignoreDataPerSecondCounter);
        }
        Log(text);
      }
      record.Clear();
      return false;
    }
    case kHeaderLTV:
      FCodec.FLTVReceived = true;
      return true;
    case kHeaderReSync:
      ResetChecks(": re-synchronisation");
      FActualDevice->ReSync();
      LogDebug(FLogId, "TSourceItem.ReSync");
      return true;
    case kHeaderInputOverrun:
      // This payload is only logged; any other overrun resets the checks.
      if (record.PayloadView() == "Scrambler in use!") {
        Log(" Scrambler in use");
      } else {
        ResetChecks(" receive input data overrun");
      }
      return true;
    case kHeaderClockOk:
    case kHeaderClockError:
      FCodec.FReferenceClockError = header == kHeaderClockError;
      FDevice->SetReferenceClockError(FCodec.FReferenceClockError);
      return true;
    case kHeaderUserInUse:
      // Without a user id the device message passes as read; otherwise it is replaced by a text
      // naming the id.
      if (FDevice->Identity().UserID() == kNoUserId) return true;
      record.SetMessage(kHeaderUserInUse,
                        "UserID " + IntToText(FDevice->Identity().UserID()) + " already in use");
      return false;
    default:
      return true;
  }
}

void TSourceItem::ResetChecks(std::string_view reason) {
  LogDebugLazy(FLogId, [&] {
    return FDbgTag + "." + std::string(reason) + " -> reset data/timestamp checks";
  });
  FCodec.ResetTimestampDataCounter();
}

// The count saved here is the fallback length of a later ignore span.
void TSourceItem::ResetAfterBufferCleared() {
  Log(".ProcessString Reset nach BufferCleared ###");
  dataPerSecondCounterReset = FCodec.dataPerSecondCounter;
  FCodec.dataPerSecondCounter = 0;
  ignoreDataPerSecondCounter = 0;
  if (FDevice && FDevice->PeerType() == ptESP) FActualDevice->ResetLastFPGA();
}

// Compares the data counted since the last stamp with the interval's expected count. E.g. index 3
// under 0x7016 expects 10: 8 found reports a missing measurement, 12 a missing time stamp. Index 8
// under 0x7016 expects one measurement per 5 ticks: 1 found after 3 ticks reports a missing time
// stamp after 300ms, 0 found after 3 ticks keeps counting, and 1 found after 5 ticks restarts the
// tick count.
std::string TSourceItem::CheckDataPerSecondCounter() {
  constexpr std::string_view kTag = ".CheckDataPerSecondCounter";
  const uint16_t header = FCodec.FHeader;
  if (!FCodec.FirstDataReceived || !FCodec.FirstTimestampReceived ||
      (header != kHeaderTimestamp && header != kHeaderTimestampTenths)) {
    LogDebugLazy(FLogId, [&] {
      return FDbgTag + std::string(kTag) +
             " NO data/timestamp checks: FirstDataReceived=" + IntToText(FCodec.FirstDataReceived) +
             ", FirstTimestampReceived=" + IntToText(FCodec.FirstTimestampReceived) +
             ", Header=" + IntToHex(header, 4);
    });
    return std::string();
  }
  if (FCodec.FDataHeader == kNoDataHeader) {
    Log(std::string(kTag) + " NO data/timestamp checks:  invalid DataHeader");
    return std::string();
  }
  const int index = TQMHeader(static_cast<uint16_t>(FCodec.FDataHeader)).FIntervalIndex;
  // Intervals above 20 s have no expected counts.
  if (index < 0 || index >= static_cast<int>(kPerTick16.size())) return std::string();

  const bool tenths = header == kHeaderTimestampTenths;
  const auto slot = static_cast<size_t>(index);
  const int expected = tenths ? kPerTick16[slot] : kPerTick15[slot];
  int& ticks = FCodec.FTimestampCounter;
  const int found = FCodec.dataPerSecondCounter_copy;
  std::string error;
  if (index <= (tenths ? kLastPerTick16 : kLastPerTick15)) {
    if (found != expected) {
      error = std::string(expected < found ? "Timestamp" : "Measurement") + " missing: expected " +
              IntToText(expected) + ", found " + IntToText(found);
    }
    ticks = 0;
  } else {
    // Tenths shown as milliseconds below one second, else in whole seconds, e.g. 25 ticks give
    // "2s".
    const std::string duration =
        tenths ? (ticks < 10 ? IntToText(ticks * 100) + "ms" : IntToText(ticks / 10) + "s")
               : IntToText(ticks) + "s";
    if (ticks < expected && found != 0) {
      error = "Timestamp missing: " + IntToText(found) +
              (tenths ? " measurements, found after " : " measurements found after ") + duration;
    } else if (ticks >= expected && found != 1) {
      error = "Measurement missing: expected 1, found " + IntToText(found) + " after " + duration;
      ticks = 0;
    } else if (found == 1) {
      ticks = 0;
    }
  }

  const bool firstCheck = FCodec.FFirstCheckDataPerSecondCounter;
  // The first check clears its counters unless the previous ORC header was a message header or a
  // file loops for ever; until then each failed check stays a first check.
  if (firstCheck && !IsMessageHeader(FCodec.FLastOrcHeader)) {
    if (FFileDevice != nullptr && FConnection.FileDataLoopForEver) {
      Log(std::string(kTag) + ": FileData with LoopForEver -> NO reset");
    } else {
      ticks = 0;
      FCodec.dataPerSecondCounter_copy = 0;
      FCodec.FFirstCheckDataPerSecondCounter = false;
      Log(std::string(kTag) + " reset FirstCheckFlag and counter");
    }
  }
  if (header == kHeaderTimestamp) FCodec.FLastOrcHeader = kHeaderTimestamp;
  if (error.empty()) return error;
  const std::string logged =
      (tenths ? "." : "") + std::string("CheckDataPerSecondCounter failed: ") + error;
  // A first check's error is only logged at debug level and never delivered.
  if (firstCheck) {
    LogDebugLazy(FLogId, [&] { return FDbgTag + logged; });
    Log(std::string(kTag) + " ignore error message");
    return std::string();
  }
  LogWarning(FLogId, FDbgTag + logged);
  return "7F22: " + error;
}

}  // namespace orb
