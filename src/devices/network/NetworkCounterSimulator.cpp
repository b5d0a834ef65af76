/*
 * Simulates a network counter on two threads that share state under FLock and signal each other
 * through FWake. The server thread calls OnData with each connection's bytes. Answer waits until a
 * whole request is in, counts it and picks a scripted or default reply; CONNECT and DISCONN only
 * set flags. The Stream worker wakes on those flags, on SendNow or on queued answer blocks, or
 * every 20 ms. It opens or closes the data link and writes answer blocks ahead of the reports that
 * are due. FAnswersInFlight lets OnData hold back its "ok" until those blocks are on the wire when
 * FAnswerFirst is set.
 */
#include "devices/network/NetworkCounterSimulator.h"

#include <chrono>

#include "platform/NumberFormat.h"
#include "platform/SocketAddress.h"
#include "protocol/QM_ServiceCommands.h"
#include "protocol/QM_TextUtils.h"

namespace orb {

namespace {

constexpr size_t kRequestSize = 17;  // name, digit, 4 address bytes, ":", 2 port bytes, CR LF
// 8 prefix bytes + 4 address + ":" + 2 port + " " + 1 length byte = 17, so the length byte sits at
// index 16.
constexpr size_t kCommandHeaderSize = 17;  // "CMD.... ", address, ":", port, " ", length byte
constexpr std::string_view kCommandPrefix = "CMD.... ";
constexpr int kRoundMs = 20;
constexpr int kLinkTimeoutMs = 3000;
constexpr std::string_view kOk = "ok\r\n";

// Takes the 7 bytes after name and digit; for example 7F 00 00 01 ':' 04 00 gives address
// 0x7F000001 and port 0x0400 = 1024.
TDataLinkAddress ParseLinkAddress(std::string_view bytes) {
  TDataLinkAddress link;
  for (int i = 0; i < 4; ++i) link.address = link.address << 8 | static_cast<uint8_t>(bytes[i]);
  link.port = static_cast<uint16_t>(static_cast<uint8_t>(bytes[5]) << 8 | static_cast<uint8_t>(bytes[6]));
  return link;
}

}  // namespace

TNetworkCounterSimulator::TNetworkCounterSimulator(TNetworkCounterOptions options)
    : FOptions(options), FServer(*this, 16), FStream(options.Esp) {
  FStream.SetChannels(options.Channels);
}

TNetworkCounterSimulator::~TNetworkCounterSimulator() { Stop(); }

// When the server fails to start, the streamer thread is never started and the failure is returned
// as it is.
TSocketResult TNetworkCounterSimulator::Start() {
  const TSocketResult started = FServer.Start(FOptions.Address, FOptions.Port);
  if (!started.Ok()) return started;
  FStreamer.Start("NetCounterSim", [this](std::stop_token stop) { Stream(stop); });
  Note("listening on " + FormatIPv4(FOptions.Address) + ":" + IntToText(FServer.Port()) +
       (FOptions.Esp ? " (ESP blocks)" : " (CDC blocks)"));
  return started;
}

// The stop request and notify end Stream's wait at once, so Join returns; only then does the
// server stop.
void TNetworkCounterSimulator::Stop() {
  FStreamer.RequestStop();
  FWake.notify_all();
  FStreamer.Join();
  FServer.Stop();
}

void TNetworkCounterSimulator::Note(const std::string& line) {
  if (FLog) FLog(line);
}

void TNetworkCounterSimulator::SetReply(const std::string& kind, std::string reply) {
  std::lock_guard lock(FLock);
  FReplies[kind] = std::move(reply);
}

int TNetworkCounterSimulator::Requests(const std::string& kind) const {
  std::lock_guard lock(FLock);
  const auto it = FRequestCounts.find(kind);
  return it == FRequestCounts.end() ? 0 : it->second;
}

void TNetworkCounterSimulator::DropDataLink() {
  {
    std::lock_guard lock(FLock);
    FDropWanted = true;
  }
  FWake.notify_all();
}

void TNetworkCounterSimulator::SendNow(int reports) {
  {
    std::lock_guard lock(FLock);
    FSendNow += reports;
  }
  FWake.notify_all();
}

// Runs on the server's thread. Each connection's partial bytes are kept apart, keyed by its
// pointer. The notify outside the lock lets Stream act on a new connect or drop flag, or on new
// answer blocks.
void TNetworkCounterSimulator::OnData(TTcpConnection& connection, std::span<const uint8_t> bytes) {
  std::string reply;
  bool complete = false;
  {
    std::lock_guard lock(FLock);
    std::string& pending = FPending[&connection];
    pending.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    reply = Answer(pending, complete);
  }
  FWake.notify_all();
  if (!complete) return;
  // With FAnswerFirst set, this waits up to 3 s until Stream has taken and written every queued
  // answer block, or until the link is down, and only then sends the reply.
  if (FAnswerFirst) {
    std::unique_lock lock(FLock);
    FWake.wait_for(lock, std::chrono::milliseconds(kLinkTimeoutMs),
                   [&] { return (FAnswers.empty() && !FAnswersInFlight) || !FLinkConnected; });
  }
  if (reply == kCloseWithoutAnswer) {
    connection.Shutdown();
    return;
  }
  connection.Write(reply);
}

void TNetworkCounterSimulator::OnDisconnect(TTcpConnection& connection, const TSocketResult&) {
  std::lock_guard lock(FLock);
  FPending.erase(&connection);
}

// Called with FLock held. Prefixes are compared both ways, so a partial "CON" or "CMD." is kept
// until more bytes arrive instead of being refused. For a command whose length byte is 4, the
// whole request is 17 + 4 = 21 bytes.
std::string TNetworkCounterSimulator::Answer(std::string& pending, bool& complete) {
  std::string kind;
  size_t length = 0;
  if (pending.starts_with(kCommandPrefix) || kCommandPrefix.starts_with(pending)) {
    if (pending.size() < kCommandHeaderSize) return {};
    kind = "CMD";
    length = kCommandHeaderSize + static_cast<uint8_t>(pending[kCommandHeaderSize - 1]);
  } else {
    for (const char* name : {"CONNECT", "DISCONN", "TRYBABY"}) {
      const std::string_view known(name);
      if (pending.starts_with(known) || known.starts_with(pending)) kind = name;
    }
    length = kRequestSize;
    // Bytes that begin no known name are refused at once, and the buffer is cleared for whatever
    // the connection sends next.
    if (kind.empty()) {
      complete = true;
      pending.clear();
      return "unknown request\r\n";
    }
  }
  if (pending.size() < length) return {};
  complete = true;
  const std::string request = pending.substr(0, length);
  // Any bytes after the first whole request are dropped with the buffer.
  pending.clear();
  ++FRequestCounts[kind];
  // operator[] adds an empty entry for a kind never scripted, and an empty entry selects the
  // default reply.
  const std::string& scripted = FReplies[kind];
  const std::string reply = scripted.empty() ? std::string(kOk) : scripted;
  if (kind == "CMD") {
    const std::string command = request.substr(kCommandHeaderSize);
    Note("command " + BytesToHex(command));
    return scripted.empty() ? Command(command) : reply;
  }
  Note(kind + " request" + (reply == kOk ? "" : " -> scripted answer"));
  // Only an unscripted CONNECT moves the data link; a scripted answer leaves the link as it is.
  // substr(8) skips the 7-letter name and the user digit.
  if (kind == "CONNECT" && reply == kOk) {
    FTarget = ParseLinkAddress(std::string_view(request).substr(8));
    FConnectWanted = true;
    // An ESP counter introduces itself on a new data link.
    if (FOptions.Esp) FAnswers += FStream.Version();
  }
  if (kind == "DISCONN" && reply == kOk) FDropWanted = true;
  return reply;
}

// Called under FLock. The checks run in order: storage commands first, then the hard-feature read,
// then the flash read, and only then the interpreter. Answer blocks go to FAnswers for the data
// link; the returned text is the request's own reply.
std::string TNetworkCounterSimulator::Command(std::string_view command) {
  constexpr std::string_view kStorageRead = "\x85" "Eb";
  if (FOptions.Esp ? FStream.StorageCommand(command, FAnswers)
                   : command.size() == 4 && command.starts_with(kStorageRead)) {
    // ColdFire counters keep no such storage: taken without an answer.
    return std::string(kOk);
  }
  if (command == kReadHardFeatureCommand) {
    if (FOptions.Esp) FAnswers += FStream.HardFeatureAnswer();
    return std::string(kOk);
  }
  if (command == FlashInfoReadCommand()) {
    if (!FOptions.Esp) FAnswers += FStream.FlashAnswer();
    return std::string(kOk);
  }
  if (!FCommands.CheckCommand(command)) return "fe command refused\r\n";
  const auto first = static_cast<uint8_t>(command[0]);
  // Commands with bit 7 set make the next block report a cleared buffer, except for 0x85 commands.
  if ((first & 0x80) != 0 && first != 0x85) FStream.MarkCleared();
  if (FCommands.IntervalCmd()) FStream.SetRate(FCommands.Rate());
  if (FCommands.ModeCmd()) FStream.SetMode(FCommands.Mode());
  if (FCommands.ChannelCountCmd()) FStream.SetChannels(FCommands.ChannelCount());
  if (FCommands.VersionCmd()) FAnswers += FStream.Version();
  return std::string(kOk);
}

// Each round swaps the request flags out under the lock, so a connect, drop or SendNow is acted on
// once even when several arrive in one round.
void TNetworkCounterSimulator::Stream(std::stop_token stop) {
  TTcpClient link;
  int64_t connectedAt = 0;
  int64_t nextReportAt = 0;
  while (!stop.stop_requested()) {
    bool connect = false, drop = false;
    int sendNow = 0;
    TDataLinkAddress target;
    {
      std::unique_lock lock(FLock);
      FWake.wait_for(lock, std::chrono::milliseconds(kRoundMs),
                     [&] { return stop.stop_requested() || FConnectWanted || FDropWanted || FSendNow > 0 || !FAnswers.empty(); });
      std::swap(connect, FConnectWanted);
      std::swap(drop, FDropWanted);
      std::swap(sendNow, FSendNow);
      target = FTarget;
    }
    const int64_t now = SocketNowMs();
    // A new registration closes any old link first, so only one data link is ever open.
    if (drop || connect) {
      if (link.Connected()) Note("data link closed");
      link.Close();
      FLinkConnected = false;
    }
    if (connect) {
      const TSocketResult connected = link.Connect(target.address, target.port, kLinkTimeoutMs);
      Note("data link to " + FormatIPv4(target.address) + ":" + IntToText(target.port) +
           (connected.Ok() ? " connected" : " failed: " + connected.text));
      FLinkConnected = connected.Ok();
      connectedAt = nextReportAt = now;
      // A ColdFire counter's data link starts with a block at once (an ESP
      // counter's with its version), so the kind of counter is known at
      // once; paced streams send it as their first report anyway.
      if (connected.Ok() && !FOptions.Paced && !FOptions.Esp) ++sendNow;
    }
    // Without a link, answer blocks stay queued in FAnswers for the next connection.
    if (!link.Connected()) continue;
    if (FOptions.DropAfterMs > 0 && now - connectedAt >= FOptions.DropAfterMs) {
      Note("dropping the data link");
      link.Close();
      FLinkConnected = false;
      continue;
    }
    // Silence stops only paced reports; SendNow reports and answer blocks still go out. While
    // silent, nextReportAt follows now, so no backlog bursts out afterwards.
    const bool silent = FSilent || (FOptions.SilentAfterMs > 0 && now - connectedAt >= FOptions.SilentAfterMs);
    int due = sendNow;
    std::string bytes;
    {
      std::lock_guard lock(FLock);
      if (FOptions.Paced && !silent) {
        const int interval = std::max(1, FStream.IntervalMs());
        // Catches up on missed intervals: with a 1000 ms interval and a round 2500 ms late, due
        // grows by 3. The max(1, …) keeps a zero interval from looping forever.
        while (nextReportAt <= now) {
          ++due;
          nextReportAt += interval;
        }
      } else {
        nextReportAt = now;
      }
      std::swap(bytes, FAnswers);
      // Set before the write, which happens outside the lock, so OnData does not take an empty
      // FAnswers as already sent.
      FAnswersInFlight = !bytes.empty();
      if (due > 0) bytes += FStream.Next(due);
    }
    if (!bytes.empty() && !link.Write(bytes, kLinkTimeoutMs).Ok()) {
      Note("data link lost");
      link.Close();
      FLinkConnected = false;
    }
    {
      std::lock_guard lock(FLock);
      FAnswersInFlight = false;
    }
    // Wakes any OnData waiting for the answers to be sent.
    FWake.notify_all();
  }
}

}  // namespace orb
