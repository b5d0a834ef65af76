/*
 * Holds one connection to a counter: the parsed connection string, the device, the
 * TQM_ReportDevice built on it with its decoder, and an optional data server. OpenConnectionString
 * parses the text, closes any previous connection and calls OpenConnection. That selects the
 * target, has the factory make device and decoder, opens the port and installs them through
 * SetActualDevice; a USB or serial connection then gets a user check that reads its first reports.
 * Calibration factor, low-level log, Opt7019 and decimal separator are kept in fields and pushed
 * to the current device when set and to each new device on install. The methods at the end answer
 * the binary decoders, which get this object as their host.
 */
#include "sources/QM_SourceItem.h"

#include <typeinfo>

#include "debuglog/LogUnit.h"
#include "devices/remote/QM_TcpDevice.h"
#include "platform/NumberFormat.h"
#include "protocol/QM_BinaryValues.h"
#include "protocol/QM_Commands.h"
#include "protocol/QM_TextUtils.h"

namespace orb {
namespace {

// Between two attempts of the user check the source waits this long for data.
constexpr int64_t kUserCheckWaitMs = 100;

int CreateSourceLogger(IClock& clock, TLogLimitType limit) {
  const int id = CreateLogger(clock);
  // Only limited loggers get a limit call.
  if (limit != logUnlimited) SetLogLimit(id, limit, 0);
  return id;
}

}  // namespace

// Three loggers: an unlimited one for the source and two with logCreateNew for the stream logs.
TSourceItem::TSourceItem(int multiId, bool resetEvent, std::shared_ptr<TEvent> receiveEvent,
                         const TSourceServices& services)
    : FMultiId(multiId),
      FDbgTag("TSourceItem[" + IntToText(multiId) + "]"),
      FLogId(CreateSourceLogger(*services.Clock, logUnlimited)),
      FLogIdStream(CreateSourceLogger(*services.Clock, logCreateNew)),
      FLogIdStreamDbg(CreateSourceLogger(*services.Clock, logCreateNew)),
      FResetEvent(resetEvent),
      FReceiveEvent(std::move(receiveEvent)),
      FServices(services),
      FOutputPath(ProgramFolder().string() + "/") {
  // The codec logs on the source's logger with the same tag.
  FCodec.FLogId = FLogId;
  FCodec.FDebugTag = FDbgTag;
  WriteLogHeaders();
}

TSourceItem::~TSourceItem() {
  // The server stops first, then saving and the connection, and only then are the debug logs
  // switched off.
  if (FTcpServer) FTcpServer->StopServer();
  StopSaveReportData();
  CloseConnection();
  SetDebugLog(false, FMultiId, false);
  SetDebugLogStream(false, FMultiId, false);
}

bool TSourceItem::StartTcpServer(uint16_t& port, std::string& message) {
  if (FServices.DataServers == nullptr) {
    message = "not available in this build";
    return false;
  }
  // Created once and reused by later starts.
  if (!FTcpServer) FTcpServer = FServices.DataServers->CreateDataServer(FLogId);
  if (!FTcpServer->StartServer(port)) {
    message = FTcpServer->ErrorMessage();
    return false;
  }
  // port is in/out: after a start it holds the server's reported port.
  port = FTcpServer->Port();
  Log(".StartTcpServer on port " + IntToText(port));
  return true;
}

bool TSourceItem::StopTcpServer(std::string& message) {
  // Without a server there is nothing to stop, which counts as success.
  if (!FTcpServer) return true;
  if (FTcpServer->StopServer()) return true;
  message = FTcpServer->ErrorMessage();
  return false;
}

void TSourceItem::Log(std::string_view text) const {
  // The text is only built when the logger writes it.
  LogDebugLazy(FLogId, [&] { return FDbgTag + std::string(text); });
}

void TSourceItem::ShowBusy(std::string_view text) {
  // Local kinds have an empty splash and show nothing.
  if (FServices.Busy != nullptr && !text.empty()) FServices.Busy->Show(text);
}

void TSourceItem::HideBusy() {
  if (FServices.Busy != nullptr) FServices.Busy->Hide();
}

// ---- Connection ----------------------------------------------------------------------

TQM_Result TSourceItem::OpenConnectionString(std::string_view text, bool blockingIO,
                                             std::string& message, bool contextTool) {
  message.clear();
  if (SplitConnectionString(text, *FServices.Environment, FLogId, FConnection) != QM_No_Err) {
    message = "Invalid connection string: " + std::string(text);
    return QM_Err_BadFormat;
  }
  Log(".Multi_OpenConnection_i: UserID=" + IntToText(FConnection.FUserId) +
      ", Port=" + FConnection.FAddress + ", Baud=" + FConnection.FParameter);
  // Closed only after a successful parse, so a malformed string leaves the old connection in
  // place.
  CloseConnection();
  TQM_Result result = QM_No_Err;
  try {
    result = OpenConnection(contextTool, message);
  } catch (const std::exception& e) {
    message = std::string("Open connection failed: EXCEP(") + typeid(e).name() + ") " + e.what();
    LogErrorText(FLogId, FDbgTag + ".OpenConnection " + message);
    // The exception may skip OpenConnection's own HideBusy.
    HideBusy();
    result = QM_Err_Exception;
  }
  if (result != QM_No_Err) {
    // A failure leaves no device installed; after a failed user check CloseConnection has already
    // done this.
    SetActualDevice({});
    // Completes the messages SelectDevice starts with the connection string.
    if (result == QM_Err_BadFormat) message += std::string(text);
  } else if (FActualDevice) {
    FActualDevice->Device().SetBlockingIO(blockingIO);
  }
  // Runs after both success and failure.
  ResetPhaseData(FCodec);
  Log(".OpenConnection END");
  return result;
}

TQM_Result TSourceItem::OpenConnection(bool contextTool, std::string& message) {
  // Codec flags are cleared before selection so no state of the previous device survives a failed
  // open.
  FCodec.ResetTimestampDataCounter();
  FCodec.FLTVReceived = false;
  FCodec.FPacked = false;
  FCodec.FIsData = false;
  FdasSindASCIIdaten = false;

  TDeviceTarget target;
  const TQM_Result selected =
      SelectDevice(FConnection, *FServices.Environment, FLogId, target, message);
  if (selected != QM_No_Err) return selected;

  TDeviceContext context;
  context.LogId = FLogId;
  context.MultiId = FMultiId;
  context.Clock = FServices.Clock;
  context.ReceiveEvent = FReceiveEvent;
  // The binary decoders call back into the methods at the end of this file.
  context.Host = this;
  context.Simulators = FServices.Simulators;
  TCreatedDevice created;
  ShowBusy(target.Splash);
  // On failure nothing was created; HideBusy undoes ShowBusy.
  const TQM_Result made = FServices.Factory->Create(target, FConnection, context, created, message);
  if (made != QM_No_Err) {
    HideBusy();
    return made;
  }
  // The reference stays valid after the move below, since only the owning pointer moves into
  // FDevice.
  TQM_BaseDevice& device = *created.Device;
  device.Identity().SetUserID(FConnection.FUserId);
  device.ReceiveBuffer().SetDoResetEvent(FResetEvent);
  if (contextTool) {
    // A device without context-tool mode is opened normally and the fact is logged.
    if (device.OffersContextTool()) {
      device.SetContextTool(true);
    } else {
      Log(".OpenConnection: no context-tool mode on " + device.ToString() + ", opened normally");
    }
  }
  // Opened before installation; on failure `created` is destroyed at return.
  const TQM_Result opened = device.OpenPort(message);
  HideBusy();
  if (opened != QM_No_Err) {
    Log(".OpenConnection OpenPort failed " + std::string(ResultName(opened)) + " " + message);
    return opened;
  }
  // Marked open before installation so SendCommand's gate sees an open port.
  device.SetPortIsOpened(true);
  SetActualDevice(std::move(created));
  // A service connection's counter sends no measurement reports to check.
  if ((device.IsUSBDevice() || device.IsSerialDevice()) && !device.ContextTool()) {
    const TQM_Result users = CheckTooManyUsers(message);
    if (users != QM_No_Err) {
      Log(".OpenConnection failed " + std::string(ResultName(users)));
      CloseConnection();
      return users;
    }
  }
  return QM_No_Err;
}

void TSourceItem::SetActualDevice(TCreatedDevice created) {
  if (FActualDevice) {
    // The old report device is released first, because it was built on the old *FDevice that the
    // next assignment destroys.
    Log(".SetActualDevice free old device=" + FDevice->ToString());
    FActualDevice.reset();
  }
  // Cleared before FDevice changes so it never points at a destroyed device.
  FFileDevice = nullptr;
  FDevice = std::move(created.Device);
  if (!FDevice) {
    Log(".SetActualDevice nil");
    return;
  }
  Log(".SetActualDevice " + FDevice->ToString());
  // The stored settings are re-applied to each new device.
  FDevice->Service().SetFormatSettings(FCodec.FFormatSettings);
  FDevice->Service().SetCalibFactorFloatToInt(FCalibFactorFloatToInt);
  FDevice->SetLowLevelLog(FLowLevelLog);
  FDevice->SetOpt7019(FOpt7019);
  FActualDevice = std::make_unique<TQM_ReportDevice>(*FDevice, FCodec, std::move(created.Decoder));
  FdasSindASCIIdaten = FDevice->DevType() == QM_TxtFile || FDevice->DevType() == QM_TCP_Device;
  // Null when the device is no TQM_FileDeviceItem.
  FFileDevice = dynamic_cast<TQM_FileDeviceItem*>(FDevice.get());
}

void TSourceItem::CloseConnection() {
  if (!FDevice) return;
  Log(".CloseConnection");
  if (FDevice->IsNetworkDevice()) {
    ShowBusy("Disconnecting from network device. Please wait...");
  } else if (FDevice->DevType() == QM_TCP_Device || FDevice->DevType() == QM_TCP_Archive) {
    ShowBusy("Disconnecting from remote server. Please wait...");
  }
  try {
    // A throwing ClosePort is logged and swallowed so the device is still released.
    FDevice->ClosePort();
  } catch (const std::exception& e) {
    LogException(FLogId, FDbgTag + " FActualDevice.Device.ClosePort failed", e);
  }
  HideBusy();
  SetActualDevice({});
}

TQM_Result TSourceItem::CheckTooManyUsers(std::string& message) {
  TQM_BaseDevice& device = *FDevice;
  // Blocking I/O gets 3 reads; otherwise 100, each empty read waiting up to kUserCheckWaitMs,
  // about 10 s in all.
  const int attempts = device.BlockingIO() ? 3 : 100;
  for (int n = 1; n <= attempts; ++n) {
    Log(".CheckTooManyUsers: CallCounter=" + IntToText(n));
    TQM_ReportStruct record;
    FActualDevice->GetReportStruct(record);
    if (record.GetReportType() == rt_Error) {
      const TQM_Result code = record.GetErrorCode();
      // A cleared or overflowed receive buffer counts as a passed check.
      if (code == QM_Err_ReceiveBufferCleared || code == QM_Err_ReceiveBufferOverflow) {
        return QM_No_Err;
      }
      // This format error is skipped but still uses up an attempt.
      if (record.GetErrorText().find("unexpected end character received") != std::string::npos) {
        Log(".CheckTooManyUsers: Formatfehler ignorieren");
        continue;
      }
      message = record.GetErrorText();
      return code;
    }
    if (record.GetReportType() == rt_None) {
      device.ReceiveEvent()->WaitFor(kUserCheckWaitMs);
      continue;
    }
    const std::string text = ReportStructToText(FCodec, record);
    std::string lower = text;
    // Lower-cased so "Too Many Users" in any case is found.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower.find("too many users") != std::string::npos) {
      // The header as 4 hex digits, then the user id when one was given, else the report's
      // payload.
      message = IntToHex(static_cast<uint64_t>(record.GetHeader()), 4) + ": ";
      message += device.Identity().UserID() != kNoUserId
                     ? "UserID " + IntToText(device.Identity().UserID()) + " already in use"
                     : std::string(record.PayloadView());
      if (!device.Identity().UserConnected().empty()) message += " " + device.Identity().UserConnected();
      return QM_TooManyUser;
    }
    Log(".CheckTooManyUsers - Empfangsstring aufbewahren: " + text);
    // The first real report is kept rather than lost, and FHasHeldRecord marks it.
    FHeldRecord = record;
    FHasHeldRecord = true;
    return QM_No_Err;
  }
  // Running out of attempts counts as passed.
  return QM_No_Err;
}

// ---- Commands ----------------------------------------------------------------------------

TQM_Result TSourceItem::SendCommand(std::string& command) {
  TCommandTarget target;
  target.PortOpen = FDevice != nullptr && FDevice->PortIsOpened();
  target.CmdLimit = FCmdLimit;
  if (FDevice) {
    // FActualDevice is set whenever FDevice is, since SetActualDevice installs both together.
    target.PendingCmds = FActualDevice->GetPendingCmdsCount();
    target.DevType = FDevice->DevType();
    target.PeerType = FDevice->PeerType();
    target.HardFeature = FDevice->Identity().HardFeature();
    target.ChannelCount = FDevice->ORCChannelCount();
    target.FirmwareVersion = GetFirmwareVersion();
  }
  target.RawDataOption = FCodec.FOptRawData;
  const TQM_Result gate = GateCommand(target, command, FLogId, FDbgTag);
  if (gate != QM_No_Err) return gate;
  try {
    // command is in/out: on an exception it is overwritten with the error text.
    return FActualDevice->SendCommand(command);
  } catch (const std::exception& e) {
    // A failed command is the caller's error message, not the end of the session.
    command = "Command failed: EXCEP(" + ExceptionClassName(e) + ") " + e.what();
    return QM_Err_Exception;
  }
}

TQM_Result TSourceItem::RequestConnectedUser() {
  if (!FDevice) {
    Log(".RequestConnectedUser: ActualDevice=nil");
    return QM_DeviceNotFound;
  }
  const TQM_BaseDevice& device = *FDevice;
  std::string_view refusal;
  // The first matching reason is logged. For example, a non-ESP device with firmware 50 on a
  // serial port is refused as "CF serial".
  if (device.IsCANDevice()) {
    refusal = "CAN";
  } else if (device.DevType() == QM_Simul) {
    refusal = "Demo";
  } else if (device.IsFPGABoard()) {
    refusal = "FPGA";
  } else if (device.PeerType() == ptESP && GetFirmwareVersion() <= 100) {
    refusal = "ESP FW <= 100";
  } else if (device.PeerType() != ptESP && GetFirmwareVersion() < 45) {
    refusal = "CF FW < 45";
  } else if (device.PeerType() != ptESP && device.IsSerialDevice()) {
    refusal = "CF serial";
  }
  if (!refusal.empty()) {
    Log(".RequestConnectedUser: not supported " + std::string(refusal));
    return QM_DLL_internalError;
  }
  // The literal is split so "B" is not read as part of the \x85 escape; the length is given
  // explicitly.
  std::string command(
      "\x85"
      "B\x01",
      3);
  // Goes through SendCommand so the gate applies; on failure command holds the error text logged
  // below.
  const TQM_Result result = SendCommand(command);
  if (result != QM_No_Err) {
    Log(".RequestConnectedUser failed: " + std::string(ResultName(result)) + " " + command);
  }
  return result;
}

TQM_Result TSourceItem::ResetDevice() {
  if (!FDevice) return QM_DeviceNotFound;
  const TQM_BaseDevice& device = *FDevice;
  const bool esp = device.PeerType() == ptESP;
  // The same refusals as RequestConnectedUser, without the firmware checks.
  if (device.IsCANDevice() || device.DevType() == QM_Simul || device.IsFPGABoard() ||
      (!esp && device.IsSerialDevice())) {
    Log(".ResetDevice: not supported");
    return QM_DLL_internalError;
  }
  std::string command = esp ? std::string("\x85Q") : std::string("\x85P");
  return SendCommand(command);
}

// ---- Information ---------------------------------------------------------------------------

bool TSourceItem::IsFileDevice() const {
  // True only for the three file kinds.
  return FDevice && (FDevice->DevType() == QM_BinFile || FDevice->DevType() == QM_TxtFile ||
                     FDevice->DevType() == QM_RawFile);
}

std::optional<TArchiveProgress> TSourceItem::ArchiveProgress() const {
  const auto* remote = dynamic_cast<const TQM_TcpDevice*>(FDevice.get());
  // Only a TQM_TcpDevice in archive mode has progress to report.
  if (remote == nullptr || !remote->IsArchive()) return std::nullopt;
  return remote->ArchiveProgress();
}

uint32_t TSourceItem::GetSerialNumber() const {
  return FDevice ? FDevice->Identity().SerialNumberValue() : 0;
}
uint16_t TSourceItem::GetHardFeature() const {
  return FDevice ? FDevice->Identity().HardFeature() : 0;
}
uint32_t TSourceItem::GetHardFeature32() const {
  return FDevice ? FDevice->Identity().HardFeature32() : 0;
}
int TSourceItem::GetPendingCmdsCount() const {
  return FActualDevice ? FActualDevice->GetPendingCmdsCount() : 0;
}
size_t TSourceItem::GetBufferAmount() const { return FDevice ? FDevice->BufferAmount() : 0; }
TQM_DeviceStartState TSourceItem::GetDeviceStartState() const {
  return FDevice ? FDevice->DeviceStartState() : ds_unknown;
}
std::unique_ptr<TQM_DeviceInfo> TSourceItem::GetDeviceInfo() const {
  return FDevice ? FDevice->Identity().GetDeviceInfo() : nullptr;
}

int TSourceItem::GetFirmwareVersion() const {
  if (!FDevice) return 0;
  // The version the report device learned wins when positive; otherwise the identity's number.
  if (FActualDevice->Version() > 0) return FActualDevice->Version();
  return FDevice->Identity().FirmwareVersionNumber();
}

void TSourceItem::SetCalibFactorFloatToInt(int factor) {
  // A non-positive factor is ignored and the stored one kept.
  if (factor <= 0) return;
  FCalibFactorFloatToInt = factor;
  if (FDevice) FDevice->Service().SetCalibFactorFloatToInt(factor);
}

void TSourceItem::SetLowLevelLog(bool on) {
  FLowLevelLog = on;
  if (FDevice) FDevice->SetLowLevelLog(on);
}

void TSourceItem::SetOpt7019(bool on) {
  Log(std::string(".SetOpt7019=") + (on ? "True" : "False"));
  FOpt7019 = on;
  if (FDevice) FDevice->SetOpt7019(on);
}

void TSourceItem::SetDecimalSeparator(char separator) {
  // Stored in the codec so a later device receives it too.
  FCodec.FFormatSettings = NumberFormat::WithDecimalSeparator(separator);
  if (FDevice) FDevice->Service().SetFormatSettings(FCodec.FFormatSettings);
}

// ---- The decoders' questions -----------------------------------------------------------------

TQM_PeerType TSourceItem::PeerType() const { return FDevice ? FDevice->PeerType() : ptUnknown; }
// Without a device the decoders get neutral answers: 0, ptUnknown, kNoUserId or empty text.
uint32_t TSourceItem::ReceivedSec() const { return FDevice ? FDevice->ReceivedSec() : 0; }
void TSourceItem::SetReceivedSec(uint32_t second) {
  if (FDevice) FDevice->SetReceivedSec(second);
}
int TSourceItem::UserId() const { return FDevice ? FDevice->Identity().UserID() : kNoUserId; }
std::string TSourceItem::ConnectedUsersText(std::string_view body) {
  return FDevice ? FDevice->Identity().ConvertConnectedUsersBinToAnsi(body, "") : std::string();
}
std::string TSourceItem::Check7902Report(std::string_view body) {
  return FDevice ? FDevice->Service().Check7902Report(body) : std::string();
}

}  // namespace orb
