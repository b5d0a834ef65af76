#include "devices/network/NetworkCounterStream.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "devices/network/CDCBlockHeader.h"
#include "protocol/QM_ESPBlock.h"
#include "protocol/QM_Framing.h"
#include "protocol/QM_Header.h"

namespace orb {

namespace {

constexpr uint16_t kTimeStampMessage = 0x7016;
// ColdFire records with exponent 16 (written as 0): value = mantissa x 2^-19,
// so a phase is sent modulo 2^33 cycles and the reader extends it.
constexpr double kRecordScale = 524288.0;  // 2^19
constexpr double kPhaseWrap = 8589934592.0;  // 2^33
constexpr int kDivisors[14] = {1, 2, 5, 10, 20, 50, 100, 200, 500, 1000, 2000, 5000, 10000, 20000};
constexpr uint8_t kNoWrapStep = 0x3C;  // ESP phase: wrap index 15 in the exponent bits

void AppendBE32(std::string& out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((value >> shift) & 0xFF);
}

void AppendRecord(std::string& out, double value) {
  const auto mantissa = static_cast<uint64_t>(std::max(0.0, value) * kRecordScale) & ((uint64_t{1} << 52) - 1);
  out += static_cast<char>((mantissa >> 48) & 0x0F);  // exponent nibble 0 stands for 16
  for (int shift = 40; shift >= 0; shift -= 8) out += static_cast<char>((mantissa >> shift) & 0xFF);
}

}  // namespace

TNetworkCounterStream::TNetworkCounterStream(bool esp, uint8_t userId) : FEsp(esp), FUserId(userId) {
  for (int channel = 0; channel < kMaxChannels; ++channel) FPhase[channel] = 1000.0 * (channel + 1);
}

void TNetworkCounterStream::SetRate(int intervalIndex) { FRate = std::clamp(intervalIndex, 0, 13); }
void TNetworkCounterStream::SetMode(uint8_t mode) { FMode = mode <= 3 ? mode : 0; }
void TNetworkCounterStream::SetChannels(int count) { FChannels = std::clamp(count, 1, kMaxChannels); }
int TNetworkCounterStream::IntervalMs() const { return GetHeaderMs(static_cast<uint32_t>(FRate) << 8); }

std::string TNetworkCounterStream::Next(int reports) {
  std::string out;
  for (int i = 0; i < reports; ++i) {
    std::string payload;
    if (FElapsedMs >= FNextStampMs) {
      payload += TimeStamp();
      FNextStampMs += 1000;
    }
    FElapsedMs += IntervalMs();
    const double seconds = IntervalMs() / 1000.0;
    for (int channel = 0; channel < FChannels; ++channel)
      FPhase[channel] += (kNominalHz + 0.001 * (channel + 1)) * seconds + FNoise(FRandom);
    payload += Measurement();
    out += FEsp ? payload : CDCBlock(payload);
  }
  return out;
}

std::string TNetworkCounterStream::TimeStamp() {
  const auto tenths = static_cast<uint32_t>(FElapsedMs / 100);
  if (FEsp) return ESPEncodeBlock(ESPTimestampBlock(static_cast<uint16_t>(FElapsedMs % 20000), tenths));
  std::string report = {static_cast<char>(kTimeStampMessage >> 8), static_cast<char>(kTimeStampMessage & 0xFF)};
  AppendBE32(report, tenths);
  std::string frame;
  EncodeUSBFrame(report, frame);
  return frame;
}

std::string TNetworkCounterStream::Measurement() {
  const bool phase = FMode <= 1;
  const uint8_t type = static_cast<uint8_t>(FMode << 4 | FRate);
  if (FEsp) {
    double values[kMaxChannels];
    for (int channel = 0; channel < FChannels; ++channel)
      values[channel] = phase ? FPhase[channel] : kNominalHz + 0.001 * (channel + 1) + FNoise(FRandom);
    TESPBlock block = ESPMeasurementBlock(type, static_cast<uint16_t>(FElapsedMs % 20000),
                                          std::span<const double>(values, static_cast<size_t>(FChannels)));
    block.P = static_cast<uint32_t>(FUserId - 1) << 20;
    if (phase)
      for (int channel = 0; channel < FChannels; ++channel)
        block.Values[8 * static_cast<size_t>(channel) + 7] |= kNoWrapStep;
    ESPSetChecksum(block);
    return ESPEncodeBlock(block);
  }
  std::string report = {static_cast<char>(type), '\0'};
  for (int channel = 0; channel < FChannels; ++channel) {
    const double kHz = (kNominalHz + 0.001 * (channel + 1)) / 1000.0;
    AppendRecord(report, phase ? std::fmod(FPhase[channel], kPhaseWrap) : kHz * kDivisors[FRate]);
  }
  std::string frame;
  EncodeUSBFrame(report, frame);
  return frame;
}

std::string TNetworkCounterStream::CDCBlock(const std::string& payload) {
  uint32_t size = 64;
  while (size < payload.size()) size <<= 1;
  const uint32_t readPtr = FStreamAddress;
  FStreamAddress = (FStreamAddress + static_cast<uint32_t>(payload.size())) & 0x000FFFFF;
  const uint32_t writePtr = (static_cast<uint32_t>(FUserId - 1) << 17) | (FStreamAddress & 0x1FFFF);
  std::string block;
  for (uint32_t word : {kCDCMagic, size, static_cast<uint32_t>(payload.size()), 0u, 0u, writePtr, readPtr, 0u})
    AppendBE32(block, word);
  block += payload;
  block.append(size - payload.size(), '\0');
  return block;
}

}  // namespace orb
