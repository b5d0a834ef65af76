/*
 * Generates a simulated counter's data stream. Advance moves the elapsed time and each channel's
 * phase forward by one interval. Next and NextReports turn each step into a measurement plus the
 * time stamps that fall due, as ColdFire USB frames in CDC blocks or as ESP blocks. FElapsedMs,
 * FNextStampMs, FStreamAddress and FCleared carry over between calls, so the output depends on the
 * order of calls. The noise generator has a fixed seed, so a given sequence of calls always yields
 * the same bytes.
 */
#include "devices/network/NetworkCounterStream.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "devices/network/CDCBlockHeader.h"
#include "platform/NumberFormat.h"
#include "protocol/QM_ESPBlock.h"
#include "protocol/QM_Framing.h"
#include "protocol/QM_Header.h"
#include "protocol/QM_ServiceCommands.h"

namespace orb {

namespace {

constexpr uint16_t kSecondsMessage = 0x7015;
constexpr uint16_t kVersionMessage = 0x7001;
constexpr std::string_view kColdfireVersion = " CF 240826 / 240101.01 / 00BC614E / 127.0.0.1 User";
constexpr std::string_view kEspVersion = "ORC2 / 00BC614E ";
constexpr std::string_view kEspVersionEnd = " / FW: ORC-1.14 240826 / HW:240101.01 / IP: 0100007F";
// ColdFire records with exponent 16 (written as 0): value = mantissa x 2^-19,
// so a phase is sent modulo 2^33 cycles and the reader extends it.
constexpr double kRecordScale = 524288.0;  // 2^19
constexpr double kPhaseWrap = 8589934592.0;  // 2^33
// Indexed by the rate, which SetRate keeps within 0..13.
constexpr int kDivisors[14] = {1, 2, 5, 10, 20, 50, 100, 200, 500, 1000, 2000, 5000, 10000, 20000};
constexpr uint8_t kNoWrapStep = 0x3C;  // ESP phase: wrap index 15 in the exponent bits
constexpr int64_t kFPGAPeriodMs = 20000;  // ESP FPGA times count ms modulo this

// Most significant byte first: 0x00BC614E gives 00 BC 61 4E.
void AppendBE32(std::string& out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((value >> shift) & 0xFF);
}

// Writes 7 bytes: the mantissa's bits 48..51 in the first byte's low nibble, then 6 bytes from bit
// 40 down. For example, 1.0 gives mantissa 0x80000, written as 00 00 00 00 08 00 00. Negative
// values are sent as 0.
void AppendRecord(std::string& out, double value) {
  const auto mantissa = static_cast<uint64_t>(std::max(0.0, value) * kRecordScale) & ((uint64_t{1} << 52) - 1);
  out += static_cast<char>((mantissa >> 48) & 0x0F);  // exponent nibble 0 stands for 16
  for (int shift = 40; shift >= 0; shift -= 8) out += static_cast<char>((mantissa >> shift) & 0xFF);
}

}  // namespace

TNetworkCounterStream::TNetworkCounterStream(bool esp, uint8_t userId) : FEsp(esp), FUserId(userId) {
  // Phases start at 1000, 2000, … cycles, so the channels differ from the first report.
  for (int channel = 0; channel < kMaxChannels; ++channel) FPhase[channel] = 1000.0 * (channel + 1);
}

void TNetworkCounterStream::SetRate(int intervalIndex) { FRate = std::clamp(intervalIndex, 0, 13); }
// Any mode above 3 falls back to 0.
void TNetworkCounterStream::SetMode(uint8_t mode) { FMode = mode <= 3 ? mode : 0; }
void TNetworkCounterStream::SetChannels(int count) { FChannels = std::clamp(count, 1, kMaxChannels); }
int TNetworkCounterStream::IntervalMs() const { return GetHeaderMs(static_cast<uint32_t>(FRate) << 8); }

// For each report, Advance runs first. A ColdFire block holds the measurement followed by the
// stamps up to and including the new time. An ESP block holds the stamps strictly before it, then
// the measurement. At a 1 s interval, the first ColdFire call stamps 0 and 1000. An ESP call
// stamps 0, 100, …, 900 and then gives the measurement at FPGA time 999.
std::string TNetworkCounterStream::Next(int reports) {
  std::string out;
  for (int i = 0; i < reports; ++i) {
    Advance();
    // ColdFire counters stamp each second after the measurement taken at
    // it; ESP counters stamp each 100 ms before the measurement, whose FPGA
    // time is the last millisecond of its interval (firmware 1.14 on), so
    // the stamp of the interval's end follows it.
    std::string payload = FEsp ? std::string() : Measurement();
    const int64_t stampMs = FEsp ? 100 : 1000;
    while (FEsp ? FNextStampMs < FElapsedMs : FNextStampMs <= FElapsedMs) {
      payload += TimeStamp(FNextStampMs);
      FNextStampMs += stampMs;
    }
    if (FEsp) payload += Measurement();
    out += FEsp ? ESPCleared() + payload : CDCBlock(payload);
  }
  return out;
}

std::string TNetworkCounterStream::Version() {
  // The user digit is '0' + FUserId, so user 1 gives '1'.
  const std::string user(1, static_cast<char>('0' + FUserId));
  if (FEsp)
    return ESPCleared() +
           ESPEncodeBlock(ESPMessageBlock(kVersionMessage, std::string(kEspVersion) + user + std::string(kEspVersionEnd)));
  std::string frame;
  EncodeUSBFrame(VersionReport("ORC2"), frame);
  return CDCBlock(frame);
}

std::string TNetworkCounterStream::VersionReport(std::string_view model, int firmware) const {
  // Begins with the message id, high byte first, followed by the text and the user digit.
  std::string report = {static_cast<char>(kVersionMessage >> 8), static_cast<char>(kVersionMessage & 0xFF)};
  report += "VERSION ";
  report += model;
  report += ": ";
  report += IntToText(firmware);
  report += kColdfireVersion;
  report += static_cast<char>('0' + FUserId);
  return report;
}

// Uses the same timeline fields as Next, so mixing the two calls continues one time line; each
// stamp is its own element.
std::vector<std::string> TNetworkCounterStream::NextReports(int reports) {
  std::vector<std::string> out;
  for (int i = 0; i < reports; ++i) {
    Advance();
    out.push_back(ColdfireMeasurement());
    for (; FNextStampMs <= FElapsedMs; FNextStampMs += 1000) out.push_back(ColdfireTimeStamp(FNextStampMs));
  }
  return out;
}

// Channel n moves by (10 MHz + 0.001·(n+1) Hz) × interval plus normal noise with σ 1e-3. At 1 s,
// channel 0 gains about 10,000,000.001 cycles. Channels beyond FChannels stay unchanged.
void TNetworkCounterStream::Advance() {
  FElapsedMs += IntervalMs();
  const double seconds = IntervalMs() / 1000.0;
  for (int channel = 0; channel < FChannels; ++channel)
    FPhase[channel] += (kNominalHz + 0.001 * (channel + 1)) * seconds + FNoise(FRandom);
}

bool TNetworkCounterStream::StorageCommand(std::string_view command, std::string& answer) {
  constexpr std::string_view kRead = "\x85" "Eb";
  constexpr std::string_view kWrite = "\x85%b";
  // A read is exactly 4 bytes; a write is 4 + 128 = 132 bytes. Any other length is not a storage
  // command.
  const bool read = command.size() == kRead.size() + 1 && command.starts_with(kRead);
  const bool write = command.size() == kWrite.size() + 1 + kStorageBlockSize && command.starts_with(kWrite);
  if (!read && !write) return false;
  const auto index = static_cast<uint8_t>(command[3]);
  if (index >= kStorageBlocks) return true;  // no such block: taken without an answer
  // Blocks lie back to back: index 2 starts at byte 256.
  const size_t at = index * kStorageBlockSize;
  if (write) {
    FStorage.replace(at, kStorageBlockSize, command.substr(4));
    return true;
  }
  answer += ESPEncodeBlock(ESPPayloadBlock(esp_block::kAccess, static_cast<uint16_t>(index << 8 | 'b'),
                                           std::string_view(FStorage).substr(at, kStorageBlockSize)));
  return true;
}

// The features go least significant byte first: 01 40 00 00.
std::string TNetworkCounterStream::HardFeatureAnswer() {
  const std::string features = {static_cast<char>(kHardFeatures & 0xFF), static_cast<char>((kHardFeatures >> 8) & 0xFF),
                                static_cast<char>((kHardFeatures >> 16) & 0xFF), static_cast<char>(kHardFeatures >> 24)};
  return ESPEncodeBlock(ESPPayloadBlock(esp_block::kAccess, static_cast<uint16_t>(5 << 8 | 'i'), features));
}

std::string TNetworkCounterStream::FlashAnswer() {
  // Bytes not covered by the serial number stay 0xFF. The answer passes through CDCBlock, so it
  // also moves the stream address.
  std::string block(kFlashInfoSize, '\xFF');
  std::string serial;
  AppendBE32(serial, kSerialNumber);
  block.replace(kFlashSerialOffset, serial.size(), serial);
  return CDCBlock(block, cdc_flag::kToolsData);
}

std::string TNetworkCounterStream::TimeStamp(int64_t atMs) {
  // At 25300 ms, an ESP stamp carries FPGA time 5300 and 253 tenths; a ColdFire stamp carries 25
  // s.
  const auto tenths = static_cast<uint32_t>(atMs / 100);
  if (FEsp) return ESPEncodeBlock(ESPTimestampBlock(static_cast<uint16_t>(atMs % kFPGAPeriodMs), tenths));
  std::string frame;
  EncodeUSBFrame(ColdfireTimeStamp(atMs), frame);
  return frame;
}

std::string TNetworkCounterStream::ColdfireTimeStamp(int64_t atMs) const {
  std::string report = {static_cast<char>(kSecondsMessage >> 8), static_cast<char>(kSecondsMessage & 0xFF)};
  AppendBE32(report, static_cast<uint32_t>(atMs / 1000));
  return report;
}

std::string TNetworkCounterStream::Measurement() {
  const bool phase = FMode <= 1;
  // Mode in the high nibble, rate in the low one: mode 2 at rate 9 gives 0x29.
  const uint8_t type = static_cast<uint8_t>(FMode << 4 | FRate);
  if (FEsp) {
    double values[kMaxChannels];
    for (int channel = 0; channel < FChannels; ++channel)
      values[channel] = phase ? FPhase[channel] : kNominalHz + 0.001 * (channel + 1) + FNoise(FRandom);
    // Adding the period minus 1 yields the interval's last millisecond without going negative:
    // elapsed 1000 gives 999, and elapsed 0 gives 19999.
    TESPBlock block = ESPMeasurementBlock(type, static_cast<uint16_t>((FElapsedMs + kFPGAPeriodMs - 1) % kFPGAPeriodMs),
                                          std::span<const double>(values, static_cast<size_t>(FChannels)));
    block.P = static_cast<uint32_t>(FUserId - 1) << 20;
    if (phase)
      for (int channel = 0; channel < FChannels; ++channel)
        block.Values[8 * static_cast<size_t>(channel) + 7] |= kNoWrapStep;
    ESPSetChecksum(block);
    return ESPEncodeBlock(block);
  }
  std::string frame;
  EncodeUSBFrame(ColdfireMeasurement(), frame);
  return frame;
}

std::string TNetworkCounterStream::ColdfireMeasurement() const {
  const bool phase = FMode <= 1;
  const uint8_t type = static_cast<uint8_t>(FMode << 4 | FRate);
  // The type byte and a zero byte come first, then one 7-byte record per channel. A phase is
  // reduced modulo 2^33. A frequency is the channel's kHz × the rate's divisor: channel 0 at rate
  // 9 gives 10,000,000.001.
  std::string report = {static_cast<char>(type), '\0'};
  for (int channel = 0; channel < FChannels; ++channel) {
    const double kHz = (kNominalHz + 0.001 * (channel + 1)) / 1000.0;
    AppendRecord(report, phase ? std::fmod(FPhase[channel], kPhaseWrap) : kHz * kDivisors[FRate]);
  }
  return report;
}

std::string TNetworkCounterStream::ESPCleared() {
  // The cleared status goes out once, ahead of the next block, and is then reset.
  if (!FCleared) return {};
  FCleared = false;
  return ESPEncodeBlock(ESPPayloadBlock(esp_block::kStatus, esp_block::kStatusCleared, ""));
}

// The block size is the smallest power of two that is at least 64 and fits the payload: a payload
// of 100 gives 128, zero-padded after 8 header words. readPtr is the stream address before this
// payload. The address then advances modulo 2^20. writePtr puts user − 1 above bit 17 over the new
// address's low 17 bits.
std::string TNetworkCounterStream::CDCBlock(const std::string& payload, uint32_t flags) {
  uint32_t size = 64;
  while (size < payload.size()) size <<= 1;
  const uint32_t readPtr = FStreamAddress;
  FStreamAddress = (FStreamAddress + static_cast<uint32_t>(payload.size())) & 0x000FFFFF;
  const uint32_t writePtr = (static_cast<uint32_t>(FUserId - 1) << 17) | (FStreamAddress & 0x1FFFF);
  std::string block;
  flags |= FBlockFlags;
  if (FCleared) flags |= cdc_flag::kBufferCleared;
  FCleared = false;
  for (uint32_t word : {kCDCMagic, size, static_cast<uint32_t>(payload.size()), 0u, flags, writePtr, readPtr, 0u})
    AppendBE32(block, word);
  block += payload;
  block.append(size - payload.size(), '\0');
  return block;
}

}  // namespace orb
