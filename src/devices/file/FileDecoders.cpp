/*
 * Supplies the decoders for replayed files. Text recordings are read line by line from the file
 * device. For binary recordings, a detecting decoder tries each stream kind's decoder on the start
 * of the file in turn. Before every kind after the first, Detect rewinds the file and sets that
 * kind's peer type. The first decoder that yields a report replaces the detecting decoder on the
 * device through ReplaceDecoder.
 */
#include "devices/file/FileDecoders.h"

#include "debuglog/LogUnit.h"
#include "devices/decoders/ESPDecoder.h"
#include "devices/decoders/TextLineDecoder.h"
#include "devices/decoders/USBDecoder.h"
#include "devices/serial/SerialDecoder.h"
#include "platform/NumberFormat.h"

namespace orb {

// ---- Text recordings --------------------------------------------------------------

bool TFileTextDecoder::NextLine(TQM_ReportDevice& device, TQM_Result& error, std::string& message) {
  // A line that was read leaves error at QM_No_Err; the device is asked for a pending error only
  // when no line came.
  error = QM_No_Err;
  if (FFile.ReadTextLine(FLine)) return true;
  error = device.CheckDeviceError(message);
  if (error != QM_No_Err) {
    LogDebug(FFile.LogId(), ".FileGetTextReport.DeviceError(" + FFile.Filename() + ")=" + message);
  }
  return false;
}

void TFileTextDecoder::VersionDecoded(TQM_ReportDevice& device) {
  LogDebugLazy(FFile.LogId(), [&] {
    return ".FileGetTextReport FirmwareVersion=" + IntToText(device.Version()) +
           ", Feature=" + IntToHex(device.HardFeature(), 4) + ", Date=" + device.FirmwareDate();
  });
}

// ---- Binary recordings ------------------------------------------------------------

std::vector<TFileStreamKind> BinaryStreamKinds(IBinaryReportHost& host, IClock& clock) {
  // The order is the order Detect tries them in, and the serial decoder, being last, is taken
  // without a test.
  return {
      {".FileGetBinReport: Umschalten auf ESP-Binärdaten", ptESP,
       [&host, &clock] { return std::make_unique<TESPDecoder>(host, clock); }},
      {".FileGetBinReport: Umschalten auf USB-Binärdaten", ptColdfire,
       [&host] { return std::make_unique<TUSBDecoder>(host); }},
      {".FileGetBinReport: Umschalten auf serielle Binärdaten", ptColdfire,
       [&host, &clock] { return std::make_unique<TSerialDecoder>(host, clock); }},
  };
}

TFileDetectDecoder::TFileDetectDecoder(TQM_FileDeviceItem& file, std::vector<TFileStreamKind> kinds)
    : FFile(file), FKinds(std::move(kinds)) {}

void TFileDetectDecoder::Detect(TQM_ReportDevice& device,
                                const std::function<bool(TReportDecoder&)>& attempt) {
  LogDebug(FFile.LogId(), ".FileGetBinReport: Binärdaten von ESP, USB oder seriell?");
  for (size_t k = 0; k < FKinds.size(); ++k) {
    const TFileStreamKind& kind = FKinds[k];
    if (k > 0) {
      // The kinds before consumed bytes while they tried: start again.
      FFile.ResetDevice();
    }
    FFile.Identity().SetPeerType(kind.Peer);
    std::unique_ptr<TReportDecoder> decoder = kind.MakeDecoder();
    // The last kind gets one call and is taken even when that call yields nothing, so a file that
    // no earlier kind understands still ends with a decoder.
    const bool last = k + 1 == FKinds.size();
    bool recognised = false;
    for (int n = 0; n < (last ? 1 : kind.Attempts) && !recognised; ++n) {
      recognised = attempt(*decoder) || last;
    }
    if (!recognised) continue;
    LogDebug(FFile.LogId(), kind.SwitchLog);
    device.ReplaceDecoder(std::move(decoder));
    return;
  }
}

void TFileDetectDecoder::GetReportStruct(TQM_ReportDevice& device, TQM_ReportStruct& record) {
  Detect(device, [&](TReportDecoder& decoder) {
    record.Clear();
    decoder.GetReportStruct(device, record);
    // Both rt_None and rt_Error count as not recognised, so a decoder that fails on the start of
    // the file lets the next kind try.
    return record.GetReportType() != rt_None && record.GetReportType() != rt_Error;
  });
}

TQM_Result TFileDetectDecoder::GetReport(TQM_ReportDevice& device, std::string& report) {
  TQM_Result result = QM_No_Err;
  Detect(device, [&](TReportDecoder& decoder) {
    report.clear();
    result = decoder.GetReport(device, report);
    // A successful call that delivers an empty report also counts as not recognised.
    return result == QM_No_Err && !report.empty();
  });
  return result;
}

}  // namespace orb
