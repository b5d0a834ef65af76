/*
 * Implements the reading that the framed ColdFire decoders share: a subclass's ReadFrame delivers
 * one frame's report, GetReport hands it on as bytes, and GetReportStruct decodes it into a
 * record. Before either path reads, an ESP peer makes the ESP decoder from the factory take over
 * the call. Subclasses call AcceptReport on each good frame; it takes user id and firmware data
 * from version reports, clears the command delay on a 7901 report and advances the device time.
 * FReport and FReportFresh keep the last frame, so LastBinaryReport shows it only right after the
 * call that read it.
 */
#include "devices/decoders/FramedDecoder.h"

#include "debuglog/LogUnit.h"
#include "platform/NumberFormat.h"
#include "protocol/ByteOrder.h"

namespace orb {

namespace {

constexpr int kColdfireRecordSize = 7;
// A first byte at or above this marks a packed data report; its low nibble holds the number of
// sub-reports minus one.
constexpr uint8_t kPackedMarker = 0xF0;

const uint8_t* Bytes(std::string_view text) {
  return reinterpret_cast<const uint8_t*>(text.data());
}

// Reports shorter than two bytes never match.
bool StartsWith(std::string_view report, uint8_t first, uint8_t second) {
  return report.size() >= 2 && static_cast<uint8_t>(report[0]) == first &&
         static_cast<uint8_t>(report[1]) == second;
}

}  // namespace

std::string TFramedDecoder::LogLine(const TQM_ReportDevice& device, std::string_view text) const {
  std::string line = device.DbgTag();
  line += FTag;
  line += text;
  return line;
}

TQM_Result TFramedDecoder::PendingError(TQM_ReportDevice& device, std::string& message) const {
  const TQM_Result error = device.CheckDeviceError(message);
  if (error != QM_No_Err && LogActive(device.Device().LogId())) {
    std::string line = LogLine(device, ".DeviceError(");
    line += ResultName(error);
    line += ")=";
    line += message;
    LogDebug(device.Device().LogId(), line);
  }
  return error;
}

// Returns nullptr and does nothing when no factory was given or the peer is not ESP; otherwise
// each call makes a new ESP decoder.
TReportDecoder* TFramedDecoder::HandOverToEsp(TQM_ReportDevice& device) {
  if (!FEspDecoder || device.Device().PeerType() != ptESP) return nullptr;
  LogDebug(device.Device().LogId(), LogLine(device, " umschalten auf ESP"));
  std::unique_ptr<TReportDecoder> esp = FEspDecoder();
  TReportDecoder* reader = esp.get();
  // The report device keeps it alive and makes it current when this call
  // returns; until then the call is forwarded to it.
  device.ReplaceDecoder(std::move(esp));
  return reader;
}

// A plain report gives its 2-byte big-endian header and, when at least 6 bytes long, the 4-byte
// big-endian value after it, else 0. Example: a packed first byte 0xF3 gives 4 parts, so
// UpdateDeviceMs runs 4 times with the header from bytes 1-2 and value 0.
void TFramedDecoder::TrackDeviceTime(TQM_ReportDevice& device, std::string_view report) const {
  if (report.size() < 2) return;
  if (static_cast<uint8_t>(report[0]) >= kPackedMarker) {
    // Every sub-report of a packed data report is one interval.
    if (report.size() < 3) return;
    // Byte 0 is the packed marker, so the header starts at offset 1.
    const uint32_t header = LoadBE16(Bytes(report) + 1);
    const int parts = (static_cast<uint8_t>(report[0]) & 0x0F) + 1;
    for (int i = 0; i < parts; ++i) device.UpdateDeviceMs(header, 0);
    return;
  }
  const uint32_t header = LoadBE16(Bytes(report));
  const uint32_t value = report.size() >= 6 ? LoadBE32(Bytes(report) + 2) : 0;
  device.UpdateDeviceMs(header, value);
}

bool TFramedDecoder::AcceptReport(TQM_ReportDevice& device, std::string_view report) const {
  const int logId = device.Device().LogId();
  if (StartsWith(report, 0x70, 0x01)) {
    const std::string_view text = report.substr(2);
    if (text.find("User") != std::string_view::npos) device.ExtractUserID(text);
    // Once a version has been received, a later version report is only parsed for its log;
    // AcceptReport returns false, so the frame is dropped and the device time is not advanced.
    if (device.VersionReceived()) {
      device.ExtractFirmware(text);  // logs that it is ignored
      return false;
    }
    if (device.ExtractFirmware(text) && LogActive(logId)) {
      std::string line = LogLine(device, " FirmwareVersion=");
      AppendIntText(line, device.Version());
      line += ", Feature=";
      AppendIntHex(line, device.HardFeature(), 4);
      line += ", Date=" + device.FirmwareDate() + ", FPGAVersion=" + device.FPGAVersion();
      LogDebug(logId, line);
    }
  } else if (StartsWith(report, 0x79, 0x01)) {
    LogDebug(logId, LogLine(device, " 7901 -> reset cmd delay"));
    device.Device().SetDelayNextCmdMs(0);
  }
  TrackDeviceTime(device, report);
  return true;
}

TQM_Result TFramedDecoder::GetReport(TQM_ReportDevice& device, std::string& report) {
  if (TReportDecoder* esp = HandOverToEsp(device)) return esp->GetReport(device, report);
  const TQM_Result result = ReadFrame(device, report);
  // A silently dropped frame becomes success with an empty report, so callers see no report rather
  // than an error.
  if (result != QM_Err_BadFormatIgnore) return result;
  report.clear();
  return QM_No_Err;
}

void TFramedDecoder::GetReportStruct(TQM_ReportDevice& device, TQM_ReportStruct& record) {
  if (TReportDecoder* esp = HandOverToEsp(device)) {
    esp->GetReportStruct(device, record);
    return;
  }
  // Cleared first, so LastBinaryReport stays empty unless this call read a new frame; sub-reports
  // taken from a packed report leave it false.
  FReportFresh = false;
  TSourceCodecState& codec = device.Codec();
  std::string_view body;
  // While the codec still holds sub-reports of a packed report, the next one is decoded without
  // reading a frame.
  if (!(codec.FPacked && NextPackedReport(codec, body))) {
    const TQM_Result result = ReadFrame(device, FReport);
    if (result == QM_Err_BadFormatIgnore) return;
    if (result != QM_No_Err) {
      record.SetError(result, FReport);
      return;
    }
    // An empty report means no complete frame, and the record is left untouched.
    if (FReport.empty()) return;
    // When the header check fails, the report is not decoded and FReportFresh stays false.
    if (CheckHeader(codec, FReport, kColdfireRecordSize, body, record) != QM_No_Err) return;
    FReportFresh = true;
  }
  ProcessBinReportStruct(codec, FHost, body, record);
  // The device time is stamped after decoding, so it includes any update AcceptReport made for
  // this frame.
  record.SetDeviceMs(device.DeviceMs());
}

}  // namespace orb
