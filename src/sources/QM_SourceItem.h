#pragma once
// One connected counter as the rest of the program sees it. The source takes
// a connection string apart, has the factory create the device, owns it
// through a report device, keeps its debug logs, saves delivered reports to
// a file and passes commands on. The report pump (QM_SourcePump.cpp) is the
// half the report thread calls.
//
// A source has no thread of its own and no lock: its owner runs one
// operation at a time on it (connect, close and commands on the main
// thread, the pump on the report thread).

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "devices/QM_ReportDevice.h"
#include "devices/file/QM_FileDevice.h"
#include "devices/remote/QM_TcpReceiver.h"
#include "platform/Clock.h"
#include "platform/Event.h"
#include "platform/Files.h"
#include "platform/WriteFailures.h"
#include "protocol/QM_BinaryReport.h"
#include "protocol/QM_Report.h"
#include "sources/DataServer.h"
#include "sources/DeviceFactory.h"
#include "sources/QM_ConnectionString.h"
#include "sources/ReportArchive.h"

namespace orb {

// Shows a short text while the program waits for a device; the windows
// show a splash, the headless program nothing.
class IBusyNotifier {
 public:
  virtual ~IBusyNotifier() = default;
  virtual void Show(std::string_view text) = 0;
  virtual void Hide() = 0;
};

// Everything a source needs from the program around it.
struct TSourceServices {
  IDeviceFactory* Factory = nullptr;
  const IConnectionEnvironment* Environment = nullptr;
  IClock* Clock = &SystemClock();
  IBusyNotifier* Busy = nullptr;  // may be null
  // What the simulators share: storage and the options the sessions set.
  TSimulShared* Simulators = &SimulShared();
  // Makes the data servers; none: sources run no server.
  IDataServerFactory* DataServers = nullptr;
  // A recording that the disk refuses (error) or that goes on after such
  // a gap (information); called on the report thread. May be empty.
  std::function<void(bool isError, const std::string& text)> OnFileMessage = nullptr;
};

class TSourceItem final : public IBinaryReportHost {
 public:
  // `receiveEvent` is handed to every device the source creates; without one
  // the devices use the process-wide "BaseReceiveEvent".
  TSourceItem(int multiId, bool resetEvent, std::shared_ptr<TEvent> receiveEvent,
              const TSourceServices& services);
  ~TSourceItem() override;
  TSourceItem(const TSourceItem&) = delete;
  TSourceItem& operator=(const TSourceItem&) = delete;

  // ---- Connection ---------------------------------------------------------------
  // `contextTool`: a service connection (the device's context-tool mode),
  // where the transport has one; others open normally.
  TQM_Result OpenConnectionString(std::string_view text, bool blockingIO, std::string& message,
                                  bool contextTool = false);
  void CloseConnection();
  TQM_ReportDevice* ActualDevice() { return FActualDevice.get(); }
  const TConnectionString& Connection() const { return FConnection; }

  // ---- Debug logs and recordings -------------------------------------------------
  // "Invalid path(...): reason" in `message` when no file can be created there.
  bool SetOutputPath(const std::string& path, std::string& message);
  const std::string& OutputPath() const { return FOutputPath; }
  void SetDebugLog(bool on, int id, bool errorOnly);
  void SetDebugLogStream(bool on, int id, bool errorOnly);
  bool StartSaveReportData(int id, std::string& message);
  void StopSaveReportData();
  bool SaveReportData() const { return FReportStream.IsOpen(); }
  const std::filesystem::path& ReportDataFile() const { return FReportFile; }
  bool StartSaveBinaryData(int id, std::string& message);
  void StopSaveBinaryData();

  // ---- Commands --------------------------------------------------------------------
  // The source's gate, then the report device's queue; QM_CmdIgnored with
  // the reason in `command` when refused.
  TQM_Result SendCommand(std::string& command);
  TQM_Result RequestConnectedUser();
  TQM_Result ResetDevice();

  // ---- Data server ---------------------------------------------------------------
  // Starts the source's server on `port` (0: the system chooses; the port in
  // use comes back); false with the reason in `message`.
  bool StartTcpServer(uint16_t& port, std::string& message);
  // False with the reason when it did not stop.
  bool StopTcpServer(std::string& message);
  // The server (kept once made, so it remembers what it saw), or none.
  std::shared_ptr<ISourceDataServer> TcpServer() const { return FTcpServer; }
  bool TcpServerRunning() const { return FTcpServer && FTcpServer->Running(); }

  // ---- Report pump (report thread) -----------------------------------------------
  void GetReportStruct(TQM_ReportStruct& record);
  // A text line, its code and the device time in ms (-1 when unknown).
  TQM_Result GetReport(std::string& report, int64_t& deviceMs);
  // The record the last GetReport line was decoded into, when that line is
  // the device's own text of it (a text source's line as read, the record
  // unchanged since); nullptr otherwise. Lets the store skip reading the
  // line a second time.
  const TQM_ReportStruct* LineRecord() const { return FLineIsRecordText ? &FTextRecord : nullptr; }

  // ---- Information -----------------------------------------------------------------
  int MultiId() const { return FMultiId; }
  int LogId() const { return FLogId; }
  int LogIdStream() const { return FLogIdStream; }
  const std::string& DbgTag() const { return FDbgTag; }
  const std::string& DeviceVersion() const { return FDeviceVersion; }
  // The device runs in context-tool mode.
  bool ContextTool() const { return FDevice && FDevice->ContextTool(); }
  // This program's address and port on the device's link; empty without one.
  std::string OwnAddressText() const { return FDevice ? FDevice->OwnAddressText() : std::string(); }
  bool IsFileDevice() const;
  // How far the replay of an "ARCHIVE:" source has come; none for others.
  std::optional<TArchiveProgress> ArchiveProgress() const;
  uint32_t GetSerialNumber() const;
  uint16_t GetHardFeature() const;
  uint32_t GetHardFeature32() const;
  // The report device's version number when known (100 x major + minor for
  // ESP peers), else the device's firmware number, 0 while unknown.
  int GetFirmwareVersion() const;
  int GetPendingCmdsCount() const;
  size_t GetBufferAmount() const;
  TQM_DeviceStartState GetDeviceStartState() const;
  std::unique_ptr<TQM_DeviceInfo> GetDeviceInfo() const;
  bool ReferenceClockError() const { return FCodec.FReferenceClockError; }
  const TSourceCodecState& Codec() const { return FCodec; }

  // ---- Options the owner sets --------------------------------------------------
  void SetOptRawData(bool on) { FCodec.FOptRawData = on; }
  void SetCalibFactorFloatToInt(int factor);
  void SetCmdLimit(int limit) { FCmdLimit = limit; }
  void SetLTV(int format) { FCodec.FLTV = format; }
  void SetIsLTVonly(bool on) { FIsLTVonly = on; }
  bool IsLTVonly() const { return FIsLTVonly; }
  void SetSend7016(bool on) { FCodec.Fsend7016 = on; }
  // Replayed files are paced like a live counter unless this is off (a
  // file is read through as fast as it goes).
  void SetReplayPacing(bool on) { FReplayPacing = on; }
  // Every binary report received from now on also goes to `archive`
  // (nullptr: none); the archive outlives its use here.
  void SetReportArchive(IReportArchive* archive) { FArchive = archive; }
  void SetDecimalSeparator(char separator);
  char DecimalSeparator() const { return FCodec.FFormatSettings.DecimalSeparator; }
  // Shown in the debug logs' header lines.
  void SetLowLevelLog(bool on);
  // Passed to the device: an ESP counter's identity answers as 0x7019 messages.
  void SetOpt7019(bool on);
  bool Opt7019() const { return FOpt7019; }
  void SetReportLog(bool on) { FReportLog = on; }

  // ---- What the binary decoders ask of the source -------------------------------
  TQM_PeerType PeerType() const override;
  uint32_t ReceivedSec() const override;
  void SetReceivedSec(uint32_t second) override;
  int UserId() const override;
  int CalibFactorFloatToInt() const override { return FCalibFactorFloatToInt; }
  std::string ConnectedUsersText(std::string_view body) override;
  std::string Check7902Report(std::string_view body) override;
  std::string CheckDataPerSecondCounter() override;
  std::string LibraryVersionText() const override { return std::string(kLibraryVersion); }

 private:
  TQM_Result OpenConnection(bool contextTool, std::string& message);
  void SetActualDevice(TCreatedDevice created);
  // After opening a USB or serial counter: refuses the link when the counter
  // has no free user slot; any other report is kept for delivery.
  TQM_Result CheckTooManyUsers(std::string& message);
  // A line the disk refuses is cut off again and reported (once for a run
  // of failures); the lines of the next second are dropped, then writing is
  // tried again. The gap is marked by a new file: the recording goes on in
  // it from the first line after the gap.
  void AppendReportLine(std::string_view line);
  void ResumeReportData(int64_t nowMs);
  void ReportDataFailed(int64_t nowMs, const std::filesystem::path& file, const std::string& reason);
  std::filesystem::path CreateReportDataFile(TExclusiveFile& file, std::string& message) const;
  // One record through every rule of the pump; false when the record is
  // not the device's report as it came (replaced, generated or held back).
  bool PumpRecord(TQM_ReportStruct& record);
  void ArchiveLastReport();
  // A record's line to a running data server.
  void ForwardToServer(const TQM_ReportStruct& record, std::string_view line);
  // Error records: lost connections, repeated errors.
  // The device's next record; an exception becomes an error record.
  void ReadDeviceRecord(TQM_ReportStruct& record);
  void HandleError(TQM_ReportStruct& record);
  // Ignore span and counting of data records; false when dropped.
  bool TakeData(TQM_ReportStruct& record);
  // The rules by message header; false when the record was replaced.
  bool TakeMessage(TQM_ReportStruct& record);
  void CountTimestamp(TQM_ReportStruct& record, std::string_view operation);
  void ResetChecks(std::string_view reason);
  void ResetAfterBufferCleared();
  void CloseAfterError(std::string_view reason);
  void WriteLogHeaders();
  void Log(std::string_view text) const;
  void ShowBusy(std::string_view text);
  void HideBusy();

  const int FMultiId;
  const std::string FDbgTag;
  const int FLogId;
  const int FLogIdStream;
  const int FLogIdStreamDbg;
  const bool FResetEvent;
  const std::shared_ptr<TEvent> FReceiveEvent;
  const TSourceServices FServices;

  TConnectionString FConnection;
  // The device is owned here and outlives its report device.
  std::unique_ptr<TQM_BaseDevice> FDevice;
  std::unique_ptr<TQM_ReportDevice> FActualDevice;
  TSourceCodecState FCodec;
  std::string FDeviceVersion = "Device Version not received yet";

  std::string FOutputPath;
  TExclusiveFile FReportStream;
  std::filesystem::path FReportFile;
  std::string FReportLine;
  int FReportId = 0;
  TWriteFailures FReportFailures;

  int FCalibFactorFloatToInt = 1000;
  int FCmdLimit = 0;
  bool FIsLTVonly = false;
  bool FLowLevelLog = false;
  bool FOpt7019 = false;
  bool FReportLog = false;
  // The device delivers text lines (text files, TCP devices).
  bool FdasSindASCIIdaten = false;

  // Report pump (QM_SourcePump.cpp). Records held back for the next calls:
  // one the user check read, then the text of a failed per-second check.
  bool FHasHeldRecord = false;
  TQM_ReportStruct FHeldRecord;
  std::string FProcessStringReceived_ASCII;
  std::string FLastDeviceErrorMessage;
  int dataPerSecondCounterReset = 0;
  int ignoreDataPerSecondCounter = 0;
  TQM_ReportStruct FTextRecord;
  bool FLineIsRecordText = false;
  // The record PumpRecord gave came from the device in that call (not held
  // back, not generated).
  bool FRecordReadNow = false;
  // Set while the device is a replayed file, which the pump paces.
  TQM_FileDeviceItem* FFileDevice = nullptr;
  bool FReplayPacing = true;
  IReportArchive* FArchive = nullptr;
  std::string FArchiveItem;  // reused for every archived report
  std::shared_ptr<ISourceDataServer> FTcpServer;
  std::string FServerLine;  // reused for every line to the server
  // A 0x7016 stamp the pump turned into 0x7015, forwarded as it came.
  TQM_ReportStruct FServerStamp;
  bool FHasServerStamp = false;
};

}  // namespace orb
