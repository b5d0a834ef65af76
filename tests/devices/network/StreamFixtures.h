/*
 * CDCBlock builds one data-link block from eight big-endian words written by AppendBE32, followed
 * by a zero-filled body of the block's size with the payload copied in at its offset. Bytes turns
 * such text into the byte span a decoder's Feed takes. TRecordingSink takes the place of the
 * decoder's sink. Each hand-over is appended to received, tools, log or streamLog, or turned into
 * a short event text. The fields awaited, lastCommand, reportHeader, firmware and the option flags
 * are what the decoder reads back, and a test sets them before feeding.
 */
#pragma once
// Data-link bytes of network counters for tests, benchmarks and fuzz seeds:
// CDC blocks around framed payloads, and a sink that records what a decoder
// hands over.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "devices/network/NetworkStreamSink.h"

namespace orb::test {

// Inputs of CDCBlock. Fields left out stay zero, so a designated initialiser names only what a
// case needs.
struct TCDCBlockParts {
  std::string payload;
  uint32_t flags = 0;
  uint32_t readPtr = 0;
  uint32_t writePtr = 0;  // user id 1
  uint32_t size = 0;      // 0: the next power of two that holds the payload
  uint32_t offset = 0;    // payload start behind the header
};

// Most significant byte first: 0x123404 is written as 00 12 34 04.
inline void AppendBE32(std::string& out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((value >> shift) & 0xFF);
}

inline std::string CDCBlock(const TCDCBlockParts& parts) {
  // A zero size is grown from 1 by doubling. Payload 4 at offset 4 goes 1, 2, 4, 8 and stops at 8,
  // and an empty payload at offset 0 keeps size 1. A non-zero size is written as given, so a test
  // can build a header whose size is no power of two.
  uint32_t size = parts.size;
  if (size == 0) {
    size = 1;
    while (size < parts.payload.size() + parts.offset) size <<= 1;
  }
  std::string block;
  // Header words in order: magic, size, payload count, payload offset, flags, write pointer, read
  // pointer and a zero word, 32 bytes in all. Byte 4 is the size's top byte and byte 11 the
  // count's low byte.
  for (uint32_t word : {0xBFBFBFBFu, size, static_cast<uint32_t>(parts.payload.size()), parts.offset, parts.flags,
                        parts.writePtr, parts.readPtr, 0u})
    AppendBE32(block, word);
  // Bytes the payload does not cover stay zero, including those in front of the offset.
  std::string body(size, '\0');
  body.replace(parts.offset, parts.payload.size(), parts.payload);
  return block + body;
}

// The span points into the string's own buffer, so it is valid only while that string lives
// unchanged. A temporary argument lasts to the end of the full expression, which is long enough
// for one Feed call.
inline std::span<const uint8_t> Bytes(const std::string& text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// Everything a decoder hands over, in order, as one text per event.
class TRecordingSink : public INetworkStreamSink {
 public:
  std::vector<std::string> events;
  std::string received;  // what the receive buffer holds
  std::string tools;
  std::vector<std::string> log;
  TCmdResponseType awaited = crt_none;
  std::string lastCommand;
  uint32_t reportHeader = 0xFFFF;
  int firmware = 100;
  uint32_t hardFeatures = 0;
  int dataArrivals = 0;
  bool flagVersion = false;
  bool option7019 = false;
  bool streamLogOn = false;
  std::vector<std::string> streamLog;

  void WriteData(std::span<const uint8_t> bytes) override {
    received.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  }
  // An inserted frame lands in received in line with the data, so a test can check where the
  // decoder put it; it is also noted as an event.
  void InsertMessage(std::string_view frame) override { received += frame; events.push_back("insert"); }
  void ClearReceived() override { received.clear(); events.push_back("clear"); }
  void MarkDropped() override { events.push_back("dropped"); }
  void WriteTools(std::span<const uint8_t> bytes) override {
    tools.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  }
  void PeerDetected(TQM_PeerType peer) override { events.push_back(peer == ptESP ? "ESP" : "Coldfire"); }
  void DataArrived() override { ++dataArrivals; }
  void UserIdChanged(uint8_t userId) override { events.push_back("user " + std::to_string(userId)); }
  void PendingAmount(uint32_t) override {}
  void DataLost(std::string_view message) override { events.push_back(std::string(message)); }
  void HardFeatures(uint32_t features) override { hardFeatures = features; }
  TCmdResponseType AwaitedResponse() const override { return awaited; }
  // Ending the wait resets awaited to crt_none, which is what the command-answer test checks.
  void EndAwaitedResponse() override { awaited = crt_none; }
  // Only the first byte of lastCommand counts, and an empty command reads as 0.
  uint8_t LastCommandByte() const override { return lastCommand.empty() ? 0 : static_cast<uint8_t>(lastCommand[0]); }
  bool FlagVersion() const override { return flagVersion; }
  int FirmwareVersion() const override { return firmware; }
  bool Option7019() const override { return option7019; }
  uint32_t ReportHeader() const override { return reportHeader; }
  // The second argument is dropped; only the header is recorded.
  void SetReportHeader(uint32_t header, uint8_t) override { reportHeader = header; }
  void Log(std::string_view line) override { log.emplace_back(line); }
  bool LowLevelLog() const override { return false; }
  bool StreamLogEnabled() const override { return streamLogOn; }
  void StreamLog(std::string_view line) override { streamLog.emplace_back(line); }
  void DebugText(std::string_view text) override { events.push_back("debug " + std::string(text)); }

  // Substring search over every logged line, so a test can match the fixed part of a message.
  bool Logged(std::string_view part) const {
    for (const std::string& line : log)
      if (line.find(part) != std::string::npos) return true;
    return false;
  }
};

}  // namespace orb::test
