/*
 * Carries out the simulated counter's commands and builds its reports. DeviceWrite runs under the
 * state lock. It answers configuration commands straight into the tools buffer, lets the command
 * interpreter parse everything else, and applies interval, mode, channel count, scrambler and
 * storage writes. The worker calls GenerateTimeStamp, GenerateData and Generate7020 with the same
 * lock held; these read the interpreter's pending requests and the report flags, advance each
 * channel's phase and pass every finished report through Emit into the receive buffer. OpenPort
 * creates the worker and ClosePort joins it; commands are refused while no worker exists.
 */
#include "devices/simulator/QM_Simulator.h"

#include <bit>

#include "debuglog/LogUnit.h"
#include "platform/NumberFormat.h"
#include "protocol/ByteOrder.h"
#include "protocol/QM_Header.h"
#include "protocol/QM_TextUtils.h"

namespace orb {

namespace df = demo_format;

namespace {

constexpr uint16_t kLTVHeader = kHeaderLTV;
constexpr std::string_view kReSyncText = "Measurement re-synchronized";
constexpr uint8_t kRawDataMode = 6;

// Reinterprets the characters as bytes without copying, so the span is valid only as long as the
// text.
std::span<const uint8_t> AsBytes(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

}  // namespace

TQM_SimulDevice::TQM_SimulDevice(int logId, int multiId, IClock& clock,
                                 std::shared_ptr<TEvent> receiveEvent, TSimulShared& shared)
    : TQM_BaseDevice(logId, QM_Simul, multiId, clock, std::move(receiveEvent)),
      FShared(shared),
      FCommands(logId) {
  // Each simulator takes the next number from the shared counter as its serial number and seeds
  // its noise generator with it, so the noise sequence follows from the serial.
  const uint32_t serial = FShared.NextSerialNumber();
  Identity().SetSerialNumberValue(serial);
  SetORCChannelCount(FChannelCount);
  FRandom.seed(serial);
}

TQM_SimulDevice::~TQM_SimulDevice() { ClosePort(); }

// ---- Transport ------------------------------------------------------------------

TQM_Result TQM_SimulDevice::OpenPort(std::string& message) {
  message.clear();
  {
    std::lock_guard lock(FStateLock);
    // With a worker already running, it returns success without restarting the worker or clearing
    // the phases.
    if (FThread) return QM_No_Err;
    // Phases restart from 0 before the new worker can run its first round.
    ClearPhases();
    LogDebug(LogId(), "TQM_SimulDevice.OpenPort");
    ISimulReports& reports = *this;
    // The worker gets this same state lock, so its rounds exclude the commands.
    FThread = std::make_unique<TQM_SimulThread>(reports, FStateLock, Clock(), LogId());
    FThread->Start();
  }
  SetPortIsOpened(true);
  return QM_No_Err;
}

void TQM_SimulDevice::ClosePort() {
  std::unique_ptr<TQM_SimulThread> thread;
  {
    std::lock_guard lock(FStateLock);
    // Once the worker is taken out under the lock, DeviceWrite refuses commands even before the
    // join finishes.
    thread = std::move(FThread);
  }
  if (thread) LogDebug(LogId(), "TQM_SimulDevice.ClosePort");
  // Joined outside the lock: the worker takes it for its last round.
  thread.reset();
  SetPortIsOpened(false);
}

bool TQM_SimulDevice::CheckDeviceClosed() {
  if (PortIsOpened()) return false;
  SetError(QM_DeviceNotConnected, "SimulDevice closed");
  LogDebug(LogId(), "TQM_SimulDevice.CheckDeviceClosed: SimulDevice closed");
  return true;
}

void TQM_SimulDevice::WaitGenerated() {
  TQM_SimulThread* thread = nullptr;
  {
    std::lock_guard lock(FStateLock);
    // Only the pointer is read under the lock. The wait runs without it, because the worker needs
    // the lock for each round it has to catch up.
    thread = FThread.get();
  }
  if (thread) thread->WaitCaughtUp();
}

std::string TQM_SimulDevice::ChannelCountCommand(int channels) {
  // 0, kMaxChannels and larger counts give the one-byte command 0x30. Counts 1..11 fit in one byte
  // (5 gives 0x35); 12 and up send 0x3F followed by the count (15 gives 0x3F 0x0F).
  if (channels <= 0 || channels >= kMaxChannels) return std::string(1, '\x30');
  if (channels <= 11) return std::string(1, static_cast<char>(0x30 + channels));
  return std::string{'\x3F', static_cast<char>(channels)};
}

int TQM_SimulDevice::ChannelCount() const {
  // Locked because a channel-count command can change the value.
  std::lock_guard lock(FStateLock);
  return FChannelCount;
}

// ---- Commands -------------------------------------------------------------------------

TQM_Result TQM_SimulDevice::Refuse(TQM_Result code, std::string_view message) {
  SetError(code, message);
  if (LogActive(LogId())) LogDebug(LogId(), "TQM_SimulDevice.DeviceWrite: " + std::string(message));
  return code;
}

TQM_Result TQM_SimulDevice::DeviceWrite(std::string_view bytes) {
  // The whole command runs under the state lock, so a worker round sees either none or all of its
  // effects.
  std::lock_guard lock(FStateLock);
  if (!FThread) {
    SetError(QM_DeviceNotConnected, "SimulDevice closed");
    LogDebug(LogId(), "TQM_SimulDevice.DeviceWrite: no thread");
    return QM_DeviceNotConnected;
  }
  const std::string hex = BytesToHex(bytes);
  if (LogActive(LogId())) LogDebug(LogId(), "TQM_SimulDevice.DeviceWrite " + hex);
  // Configuration commands are answered at once and never reach the command interpreter.
  if (AnswerConfigCommand(bytes)) {
    if (LogActive(LogId())) LogDebug(LogId() + 1, "{" + hex + "}");
    return QM_No_Err;
  }
  // The interpreter also keeps the parsed request, which the worker answers in its later rounds.
  if (!FCommands.CheckCommand(bytes)) {
    return Refuse(FCommands.ErrorCode(), FCommands.ErrorMessage());
  }
  if (LogActive(LogId())) {
    LogDebug(LogId(), "{" + hex + "}");
    LogDebug(LogId() + 1, "{" + hex + "}");
  }
  if (FCommands.WriteFRAMCmd()) {
    const size_t offset = FCommands.FRAMAdr();
    FShared.WriteStorage(offset, FCommands.FRAMContent());
    // Whole blocks are answered with their report, as the counter does.
    if (offset % TSimulShared::kBlockSize == 0) {
      const size_t block = offset / TSimulShared::kBlockSize;
      if (block == 0) {
        F7901ReportNeeded = true;
      } else if (block < TSimulShared::kBlockCount) {
        F7902ReportNeeded |= static_cast<uint16_t>(1u << (block - 1));
      }
    }
  }
  if (FCommands.ResetPhaseDiffCmd()) return Refuse(QM_CmdIgnored, "Unsupported command " + hex);
  if (FCommands.IntervalCmd()) FThread->SetRate(FCommands.Rate());
  if (FCommands.ChannelCountCmd()) {
    // The new count takes effect from the next data report, whose length follows FChannelCount.
    FChannelCount = FCommands.ChannelCount();
    SetORCChannelCount(FChannelCount);
  }
  if (FCommands.ModeCmd()) {
    // Raw data mode is refused without changing the current mode, and this command's scrambler
    // setting is then not applied either.
    if (FCommands.Mode() == kRawDataMode) {
      return Refuse(QM_CmdIgnored, "Unsupported command mode raw data");
    }
    FThread->SetMode(FCommands.Mode());
  }
  if (FCommands.ScramblerCmd()) FScrambler = FCommands.Scrambler();
  return QM_No_Err;
}

bool TQM_SimulDevice::AnswerConfigCommand(std::string_view bytes) {
  // number() is the byte at index 3, or -1 for a shorter command; the shared store treats -1 as
  // out of range.
  if (bytes.size() < 2 || static_cast<uint8_t>(bytes[0]) != 0x85) return false;
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(bytes[i]); };
  const auto answer = [&](std::string_view data) { ToolsBuffer().Write(AsBytes(data)); };
  const auto number = [&] { return bytes.size() > 3 ? static_cast<int>(byte(3)) : -1; };
  switch (bytes[1]) {
    case 'B': {
      // This connection is the only user: a USB user in slot 1.
      static constexpr char kUsers[16] = {0, 0, 0, 2};
      answer(std::string_view(kUsers, sizeof kUsers));
      return true;
    }
    case '\x40': {
      // The answer is a copy of the shared block with this device's serial written big-endian into
      // bytes 48..51; the shared block keeps its own value. Byte 6 gives the length, capped at the
      // block size.
      if (bytes.size() != 7) return false;
      std::string block = FShared.ConfigBlock();
      StoreBE32(reinterpret_cast<uint8_t*>(block.data()) + 48, Identity().SerialNumberValue());
      answer(std::string_view(block).substr(0, std::min<size_t>(byte(6), block.size())));
      return true;
    }
    case '"':
      // A block that is neither 80 nor 76 bytes is not accepted here and goes on to the command
      // interpreter.
      return FShared.WriteConfigBlock(bytes.substr(2));
    case 'E':
      if (bytes.size() != 4 || (bytes[2] != 'i' && bytes[2] != 's')) return false;
      if (bytes[2] == 'i') {
        uint8_t value[4];
        // Number 0 answers this device's own serial; other numbers come from the shared store. The
        // value is sent as 4 little-endian bytes.
        StoreLE<uint32_t>(value, number() == 0 ? Identity().SerialNumberValue() : FShared.ConfigInteger(number()));
        answer(std::string_view(reinterpret_cast<const char*>(value), 4));
      } else {
        const std::string text = FShared.ConfigString(number());
        // An empty string is answered as one zero byte, so the answer is never empty.
        answer(text.empty() ? std::string(1, '\0') : text);
      }
      return true;
    case '%':
      if (bytes.size() < 4 || (bytes[2] != 'i' && bytes[2] != 's')) return false;
      if (bytes[2] == 'i') {
        // An integer write is exactly 8 bytes: selector, type, number and a 4-byte little-endian
        // value.
        if (bytes.size() != 8) return false;
        FShared.SetConfigInteger(number(), LoadLE<uint32_t>(reinterpret_cast<const uint8_t*>(bytes.data()) + 4));
      } else {
        // The string is everything after the number byte and may be empty.
        FShared.SetConfigString(number(), bytes.substr(4));
      }
      return true;
    case '\x12':
    case 'P':
    case 'Q':
      // Accepted with no answer and no effect.
      return true;
    default:
      return false;
  }
}

void TQM_SimulDevice::ConfigChannel(int channel, double stdDev, double base) {
  // Channels outside 1..kMaxChannels are ignored before anything is logged.
  if (channel < 1 || channel > kMaxChannels) return;
  if (LogActive(LogId())) {
    std::string text = "TQM_SimulDevice.ConfigChannel ";
    AppendIntText(text, channel);
    text += ", base=";
    AppendFloatText(text, base);
    text += ", stdDev=";
    AppendFloatText(text, stdDev);
    LogDebug(LogId(), text);
  }
  std::lock_guard lock(FStateLock);
  const auto index = static_cast<size_t>(channel - 1);
  TChannelConfig& config = FConfig[index];
  // A new base drops the phase history: both the value and the report count restart at 0.
  if (base != config.Base) {
    FPhaseValues[index] = 0.0;
    FPhaseCount[index] = 0;
  } else if (stdDev != config.StdDev) {
    // The noise accumulated so far is dropped.
    const int interval = FThread ? FThread->Interval() : 0;
    // With only the deviation changed, the phase becomes the noiseless sum of the reports counted
    // so far. Base 10 MHz, interval 1000 ms and 3 reports give 10e6 / 1000 * 1000 * 3 = 3e7
    // cycles. With no worker the interval is 0, so the phase becomes 0.
    FPhaseValues[index] = base / 1000.0 * interval * static_cast<double>(FPhaseCount[index]);
  }
  config.Base = base;
  config.StdDev = stdDev;
}

void TQM_SimulDevice::ClearPhases() {
  FPhaseValues.fill(0.0);
  FPhaseCount.fill(0);
}

// ---- Reports ------------------------------------------------------------------------------

void TQM_SimulDevice::Emit(std::string_view what, std::span<const uint8_t> report) {
  // A successful write re-arms the overflow error, so each new run of dropped reports sets it
  // once.
  if (ReceiveBuffer().Write(report)) {
    FOverflowReported = false;
  } else if (!FOverflowReported) {
    // Reported once per overflow: nobody reads, and the worker goes on.
    FOverflowReported = true;
    SetError(QM_Err_ReceiveBufferOverflow, "SimulDevice: receive buffer full");
  }
  const std::string_view bytes(reinterpret_cast<const char*>(report.data()), report.size());
  // Every report goes as hex to log stream LogId()+1; the line naming its generator is written
  // only under low-level logging.
  if (LogId() >= 0 && LogActive(LogId() + 1)) LogDebug(LogId() + 1, BytesToHex(bytes));
  if (LowLevelLog() && LogActive(LogId())) {
    LogDebug(LogId(), "TQM_SimulDevice." + std::string(what) + " " + BytesToHex(bytes));
  }
}

void TQM_SimulDevice::WriteMessage(std::string_view what, uint16_t header,
                                   std::span<const uint8_t> payload) {
  std::array<uint8_t, df::kMaxMessage> report;
  // The length field is one byte, so a longer payload is cut to its first 255 bytes.
  const size_t length = std::min<size_t>(payload.size(), 255);
  report[0] = report[1] = report[2] = df::kMarker;
  report[3] = df::kMessageMark;
  StoreBE16(&report[4], header);
  report[6] = static_cast<uint8_t>(length);
  std::copy_n(payload.begin(), length, report.begin() + df::kPrefixSize);
  Emit(what, std::span(report).first(df::kPrefixSize + length));
}

void TQM_SimulDevice::WriteDataReport(std::string_view what, uint16_t header, int count) {
  // FReport already holds the values from kPrefixSize on; only the marker, header and count are
  // written here. Four channels give 7 + 4 * 8 = 39 bytes.
  FReport[0] = FReport[1] = FReport[2] = FReport[3] = df::kMarker;
  StoreBE16(&FReport[4], header);
  FReport[6] = static_cast<uint8_t>(count);
  Emit(what,
       std::span(FReport).first(df::kPrefixSize + df::kValueSize * static_cast<size_t>(count)));
}

void TQM_SimulDevice::GenerateTimeStamp() {
  // FTimeStamp counts tenths of a second and is atomic, so TimeStampMs can read it without the
  // state lock.
  const uint32_t stamp = ++FTimeStamp;
  std::array<uint8_t, 4> payload;
  StoreBE32(payload.data(), stamp);
  WriteMessage("GenerateTimeStamp", kHeaderTimestampTenths, payload);
  // With LTV data on, stamps 5, 15, 25, ... each add an LTV report, which makes one per simulated
  // second.
  if (FShared.LTVData() && stamp % 10 == 5) GenerateLTV();
}

void TQM_SimulDevice::GenerateLTV() {
  for (size_t i = 0; i < static_cast<size_t>(FChannelCount); ++i) {
    const double value = FConfig[i].LTVBase + Noise(FConfig[i].LTVStdDev);
    StoreLE(&FReport[df::kPrefixSize + df::kValueSize * i], value);
  }
  WriteDataReport("GenerateLTV", kLTVHeader, FChannelCount);
}

void TQM_SimulDevice::GenerateODI() {
  // Starting from all ones, bit 0 toggles on every call, bit 2 on every second and bit 5 on every
  // fifth; the first call gives FFFFFFFE.
  ++FODICount;
  FODIValue ^= 0x01;
  if (FODICount % 2 == 0) FODIValue ^= 0x04;
  if (FODICount % 5 == 0) FODIValue ^= 0x20;
  std::array<uint8_t, 9> payload;
  payload[0] = ' ';
  // A space followed by eight hex digits, most significant first; the lowest nibble goes to
  // payload[8].
  for (int digit = 0; digit < 8; ++digit) {
    payload[static_cast<size_t>(8 - digit)] = "0123456789ABCDEF"[(FODIValue >> (4 * digit)) & 0xF];
  }
  WriteMessage("GenerateODI", kHeaderDigitalInputs, payload);
}

void TQM_SimulDevice::GenerateStorageAnswers() {
  // A calibration request and a pending block-0 write are both served by one report of block 0.
  const bool calibrationRequested = FCommands.GetCalibCmd();
  if (calibrationRequested || F7901ReportNeeded) {
    F7901ReportNeeded = false;
    WriteMessage("GenerateData", kHeaderCalibration, FShared.Block(0));
  }
  int block = 0;
  if (F7902ReportNeeded != 0) {
    // Written blocks first, lowest first; a read request waits for a later
    // round instead of being dropped.
    block = std::countr_zero(F7902ReportNeeded) + 1;
    // countr_zero + 1 maps bit k-1 to block k, and this line clears that bit. For example, 0b0110
    // answers block 2 now and leaves block 3 for the next round.
    F7902ReportNeeded &= static_cast<uint16_t>(F7902ReportNeeded - 1);
  } else if (FCommands.GetOHRCmd()) {
    const int requested = FCommands.OHRBlock();
    // A request for any block other than 2..4 is answered with block 1.
    block = requested >= 2 && requested <= 4 ? requested : 1;
  }
  if (block != 0) WriteMessage("GenerateData", kHeaderStorageBlock, FShared.Block(block));
}

void TQM_SimulDevice::GenerateData(uint8_t rate, uint8_t mode, int intervalMs) {
  // Answers to earlier requests go out before this round's data report, in the order version,
  // re-sync, storage blocks, digital inputs.
  if (FCommands.VersionCmd()) {
    WriteMessage("GenerateData", kHeaderVersion,
                 AsBytes(FShared.LTVData() ? kVersionTextLTV : kVersionText));
  }
  if (FCommands.ReSyncCmd()) WriteMessage("GenerateData", kHeaderReSync, AsBytes(kReSyncText));
  GenerateStorageAnswers();
  if (FShared.DigitalInputs()) GenerateODI();

  for (size_t i = 0; i < static_cast<size_t>(FChannelCount); ++i) {
    const TChannelConfig& config = FConfig[i];
    double value = 0.0;
    switch (mode) {
      case 0:
      case 1:  // phase in cycles
        // The phase adds the base in Hz times the interval in seconds: 10 MHz over 100 ms adds 1e6
        // cycles per report.
        FPhaseValues[i] += (config.Base + Noise(config.StdDev)) / 1000.0 * intervalMs;
        ++FPhaseCount[i];
        value = FPhaseValues[i];
        break;
      case 2:
      case 3:  // frequency
        // Each report stands alone: the noisy base divided by 1000, so 10 MHz gives about 10000.
        value = (config.Base + Noise(config.StdDev)) / 1000.0;
        break;
      default:  // differences to channel 1
        // Channel 1 always reads 0; the other channels carry only noise.
        value = i == 0 ? 0.0 : Noise(config.StdDev);
        break;
    }
    StoreLE(&FReport[df::kPrefixSize + df::kValueSize * i], value);
  }
  // The high byte packs rate and mode, the low byte the scrambler. Rate 3, mode 2 and scrambler 1
  // give 0x2310.
  const auto header = static_cast<uint16_t>(((rate + 16 * mode) << 8) | (16 * FScrambler));
  WriteDataReport("GenerateData", header, FChannelCount);
}

void TQM_SimulDevice::Generate7020(uint8_t rate, uint8_t mode) {
  const std::array<uint8_t, 2> payload = {static_cast<uint8_t>(rate + 16 * mode),
                                          static_cast<uint8_t>(16 * FScrambler)};
  WriteMessage("Generate7020", kHeaderSettingsChanged, payload);
  // Phases restart after each confirmed settings change, so an accumulated phase never spans two
  // intervals or modes.
  ClearPhases();
}

}  // namespace orb
