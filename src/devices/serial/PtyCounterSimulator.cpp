/*
 * Simulates a counter behind a pseudo-terminal: a worker thread owns the master side, produces
 * reports on a timer or on request, writes them out and interprets the bytes written back. In the
 * serial protocol one framed report is in flight at a time and waits for an acknowledgement byte
 * that alternates between two end values; ESP blocks are stamped with a send-buffer address and
 * checksum and kept for resumption; the CDC protocol keeps a stream per registered user. Public
 * methods set flags or counters and call Wake so the worker's poll returns; Unplug and Replug then
 * wait on FDone until the worker has acted. Queued output, frames, due blocks and history are
 * changed by the worker in Run and the methods it calls.
 */
#include "devices/serial/PtyCounterSimulator.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>

#include "devices/network/CDCBlockHeader.h"
#include "devices/network/ManagementRequests.h"
#include "devices/serial/ESPBufferAddress.h"
#include "platform/NumberFormat.h"
#include "protocol/PortCommands.h"
#include "protocol/ByteOrder.h"
#include "protocol/QM_ESPBlock.h"
#include "protocol/QM_Framing.h"
#include "protocol/QM_ServiceCommands.h"
#include "protocol/QM_TextUtils.h"

namespace orb {

namespace {

// The longest a poll waits, so the worker looks at the stop request and the flags at least this
// often even without a wake.
constexpr int kIdleRoundMs = 50;
// A firmware whose version names the serial number.
constexpr int kSerialFirmware = 45;
// A serial counter keeps this many reports while its frames wait for
// acknowledgements; older ones are lost, as on a counter.
constexpr size_t kMaxWaitingFrames = 4096;
// Echoed command bytes beyond this many are discarded in SerialByte.
constexpr size_t kMaxCommand = 140;
// A poll makes a serial counter send its frame again only when the frame
// has waited this long (it may just be on its way).
constexpr int64_t kPollResendMs = 500;

// A monotonic clock, so changes of the wall clock do not shift the report schedule.
int64_t NowMs() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

// Returns the byte as unsigned, so values from 0x80 up compare as 0x80..0xFF and not as negative
// chars.
uint8_t ByteAt(std::string_view text, size_t index) { return static_cast<uint8_t>(text[index]); }

}  // namespace

// FStream serves the serial and ESP protocols (true selects ESP); the per-user streams serve CDC,
// with Users clamped to 1..4, so 6 gives four streams and 0 gives one.
TPtyCounterSimulator::TPtyCounterSimulator(TPtyCounterOptions options)
    : FOptions(std::move(options)),
      FStream(FOptions.Protocol == TPtyProtocol::kEsp),
      FSilent(FOptions.Silent) {
  FStream.SetChannels(FOptions.Channels);
  FStream.SetRate(FOptions.RateIndex);
  const int users = std::clamp(FOptions.Users, 1, 4);
  for (int user = 1; user <= users; ++user) {
    auto stream = std::make_unique<TNetworkCounterStream>(false, static_cast<uint8_t>(user));
    stream->SetChannels(FOptions.Channels);
    stream->SetRate(FOptions.RateIndex);
    // The several-users flag goes into the blocks only when more than one user exists.
    if (users > 1) stream->SetBlockFlags(cdc_flag::kSeveralUsers);
    FUserStreams.push_back(std::move(stream));
  }
  // One entry per user stream, all inactive until a registration or StartUser.
  FUserActive.assign(static_cast<size_t>(users), false);
}

void TPtyCounterSimulator::StartUser(int user) {
  std::lock_guard lock(FLock);
  // A user number outside 1..count is ignored.
  if (user < 1 || user > static_cast<int>(FUserActive.size())) return;
  FUserActive[static_cast<size_t>(user - 1)] = true;
  FStreaming = true;
  Wake();
}

std::vector<int> TPtyCounterSimulator::ActiveUsers() const {
  std::lock_guard lock(FLock);
  std::vector<int> users;
  for (size_t i = 0; i < FUserActive.size(); ++i)
    if (FUserActive[i]) users.push_back(static_cast<int>(i) + 1);
  return users;
}

TPtyCounterSimulator::~TPtyCounterSimulator() { Stop(); }

// The master is made non-blocking, so Flush's write and Run's read return at once instead of
// holding up the worker; an Open error is returned before the worker starts.
int TPtyCounterSimulator::Start() {
  {
    std::lock_guard lock(FLock);
    if (const int error = FPty.Open(FOptions.Link); error != 0) return error;
    ::fcntl(FPty.Master(), F_SETFL, ::fcntl(FPty.Master(), F_GETFL) | O_NONBLOCK);
  }
  Note("port " + PortPath() + (FOptions.Link.empty() ? "" : " (link " + FOptions.Link + ")"));
  FWorker.Start("pty counter", [this](std::stop_token stop) { Run(stop); });
  return 0;
}

void TPtyCounterSimulator::Stop() {
  // Stop is asked for and the poll woken before Join, so the worker leaves within one round; the
  // pty is closed only after the worker has ended.
  FWorker.RequestStop();
  Wake();
  FWorker.Join();
  std::lock_guard lock(FLock);
  FPty.Close();
}

std::string TPtyCounterSimulator::PortPath() const {
  std::lock_guard lock(FLock);
  return FPty.SlavePath();
}

void TPtyCounterSimulator::Wake() { FWake.Set(); }

void TPtyCounterSimulator::Unplug() {
  std::unique_lock lock(FLock);
  FUnplugWanted = true;
  Wake();
  // The wait also ends when the worker is not joinable, so Unplug does not hang with no worker to
  // clear the flag.
  FDone.wait(lock, [&] { return !FUnplugWanted || !FWorker.Joinable(); });
}

int TPtyCounterSimulator::Replug() {
  std::unique_lock lock(FLock);
  FReplugWanted = true;
  Wake();
  FDone.wait(lock, [&] { return !FReplugWanted || !FWorker.Joinable(); });
  // The result of the worker's Open, 0 on success.
  return FReplugResult;
}

void TPtyCounterSimulator::SetSilent(bool silent) {
  FSilent = silent;
  Wake();
}

// No Wake: the flag takes effect with the next ESP measurement block or serial frame that is sent.
void TPtyCounterSimulator::CorruptNext() {
  std::lock_guard lock(FLock);
  FCorruptNext = true;
}

void TPtyCounterSimulator::SendNow(int reports) {
  std::lock_guard lock(FLock);
  // Requests add up; Run takes them only while streaming and not silent.
  FSendNow += reports;
  Wake();
}

std::string TPtyCounterSimulator::Received() const {
  std::lock_guard lock(FLock);
  return FReceived;
}

void TPtyCounterSimulator::Note(const std::string& line) {
  if (FLog) FLog(line);
}

// ---- The worker --------------------------------------------------------------

void TPtyCounterSimulator::Run(std::stop_token stop) {
  // The first paced report is due one interval after the worker starts.
  FNextReportAt = NowMs() + FStream.IntervalMs();
  while (!stop.stop_requested()) {
    int master = -1;
    int sendNow = 0;
    {
      std::lock_guard lock(FLock);
      // Closing discards queued output and every pending frame, block and acknowledgement, and
      // marks all users inactive, so after a replug the port's user must register again; FHistory
      // and FAddress are kept.
      if (FUnplugWanted) {
        FPty.Close();
        FOut.clear();
        FOutstanding.reset();
        FFrames.clear();
        FDue.clear();
        FStreaming = false;
        FUserActive.assign(FUserActive.size(), false);
        FUnplugWanted = false;
        FDone.notify_all();
      }
      if (FReplugWanted) {
        FReplugResult = FPty.Open(FOptions.Link);
        if (FReplugResult == 0) ::fcntl(FPty.Master(), F_SETFL, ::fcntl(FPty.Master(), F_GETFL) | O_NONBLOCK);
        FReplugWanted = false;
        FDone.notify_all();
      }
      // -1 while the pty is closed, which makes the steps below skip the port.
      master = FPty.Master();
      // Reports asked for before a user registered wait for one.
      if (FStreaming && !FSilent) std::swap(sendNow, FSendNow);
    }
    const bool sending = FStreaming && !FSilent && master >= 0;
    if (sending && sendNow > 0) Produce(sendNow);
    const int64_t now = NowMs();
    // ESP spreads one interval's blocks over that interval through ScheduleESP; the other
    // protocols produce one report at once.
    if (sending && FOptions.Paced && now >= FNextReportAt) {
      if (FOptions.Protocol == TPtyProtocol::kEsp) {
        ScheduleESP(FStream.Next(1));
      } else {
        Produce(1);
      }
      // If the worker fell behind, the next report is due from now, not in the past: interval 100,
      // due 1000, now 1350 gives 1350 and not 1100, so no burst of catch-up reports follows.
      FNextReportAt = std::max(FNextReportAt + FStream.IntervalMs(), now);
    }
    if (sending) ReleaseDue(now);
    // Flushed even while not streaming, so answers to commands still go out.
    if (master >= 0 && !FSilent) Flush();

    // When paced, the wait ends at the next report or due block, clamped to 0..50 ms; a report 20
    // ms away gives 20.
    int timeout = kIdleRoundMs;
    if (sending && FOptions.Paced) {
      const int64_t next = FDue.empty() ? FNextReportAt : std::min(FNextReportAt, FDue.front().first);
      timeout = static_cast<int>(std::clamp<int64_t>(next - NowMs(), 0, kIdleRoundMs));
    }
    // POLLOUT is asked for only while FOut holds bytes, so an always-writable pty does not keep
    // waking the loop.
    pollfd fds[2] = {{FWake.Handle(), POLLIN, 0}, {master, static_cast<short>(POLLIN | (FOut.empty() ? 0 : POLLOUT)), 0}};
    const int ready = ::poll(fds, master >= 0 ? 2 : 1, timeout);
    // A timeout or a failed poll starts the next round.
    if (ready <= 0) continue;
    if (fds[0].revents != 0) FWake.Reset();
    if (master >= 0 && (fds[1].revents & POLLIN) != 0) {
      char buffer[4096];
      const ssize_t got = ::read(master, buffer, sizeof buffer);
      if (got > 0) {
        {
          std::lock_guard lock(FLock);
          // Every byte read is recorded, also while silent, when it is not interpreted.
          FReceived.append(buffer, static_cast<size_t>(got));
        }
        if (!FSilent) Input({buffer, static_cast<size_t>(got)});
      }
    }
  }
}

void TPtyCounterSimulator::Flush() {
  // A new serial frame goes out only when none is waiting for its acknowledgement.
  if (FOptions.Protocol == TPtyProtocol::kSerial && !FOutstanding && !FFrames.empty()) SendFrame();
  while (!FOut.empty()) {
    // A partial write leaves the rest in FOut; the POLLOUT request then wakes the loop when the
    // pty can take more.
    const ssize_t put = ::write(FPty.Master(), FOut.data(), FOut.size());
    if (put <= 0) return;  // the port's user reads slower: the rest waits
    FOut.erase(0, static_cast<size_t>(put));
  }
}

void TPtyCounterSimulator::Produce(int reports) {
  // Serial reports wait in FFrames, of which only the newest 4096 are kept; ESP blocks are queued
  // at once; CDC appends the next reports of each active user's stream, counting them per user.
  if (FOptions.Protocol == TPtyProtocol::kSerial) {
    for (std::string& report : FStream.NextReports(reports)) FFrames.push_back(std::move(report));
    while (FFrames.size() > kMaxWaitingFrames) FFrames.pop_front();
    return;
  }
  if (FOptions.Protocol == TPtyProtocol::kEsp) {
    QueueESP(FStream.Next(reports));
    return;
  }
  std::lock_guard lock(FLock);
  for (size_t i = 0; i < FUserStreams.size(); ++i) {
    if (!FUserActive[i]) continue;
    FOut += FUserStreams[i]->Next(reports);
    FFramesSent += reports;
  }
}

// Splits by each block's size (header plus value size times the count at offset 5) and spreads
// them evenly from now: four blocks in a 1000 ms interval fall due at +0, +250, +500 and +750 ms.
void TPtyCounterSimulator::ScheduleESP(const std::string& blocks) {
  std::vector<std::string> split;
  for (size_t at = 0; at + esp_block::kHeaderSize <= blocks.size();) {
    const size_t size = esp_block::kHeaderSize + esp_block::kValueSize * ByteAt(blocks, at + 5);
    split.push_back(blocks.substr(at, size));
    at += size;
  }
  const int64_t start = NowMs();
  const int64_t step = split.empty() ? 0 : FStream.IntervalMs() / static_cast<int64_t>(split.size());
  for (size_t i = 0; i < split.size(); ++i) FDue.emplace_back(start + static_cast<int64_t>(i) * step, std::move(split[i]));
}

void TPtyCounterSimulator::ReleaseDue(int64_t now) {
  // Releases from the front while the front entry is due.
  while (!FDue.empty() && FDue.front().first <= now) {
    QueueESP(std::move(FDue.front().second));
    FDue.pop_front();
  }
}

// ESP blocks get their buffer address (and a checksum that covers it) and
// are kept for a resumption.
void TPtyCounterSimulator::QueueESP(std::string blocks) {
  bool corrupt = false;
  {
    std::lock_guard lock(FLock);
    corrupt = FCorruptNext;
  }
  size_t at = 0;
  while (at + esp_block::kHeaderSize <= blocks.size()) {
    const size_t size = esp_block::kHeaderSize + esp_block::kValueSize * ByteAt(blocks, at + 5);
    // A trailing block not wholly present is dropped.
    if (at + size > blocks.size()) break;
    std::string block = blocks.substr(at, size);
    at += size;
    // The P word is bytes 12..15, little-endian: the address goes into its low 18 bits and the
    // mask clears byte 15, which then takes the checksum.
    auto* p = reinterpret_cast<uint8_t*>(block.data()) + 12;
    const uint32_t word = esp_address::WithAddress(LoadLE<uint32_t>(p), FAddress) & 0x00FFFFFF;
    StoreLE<uint32_t>(p, word);
    // Byte 15 is zero at this point, so the sum covers the rest and the stored negation brings the
    // whole block's byte sum to 0 mod 256; other bytes summing to 0x1234 give 0xCC.
    uint8_t sum = 0;
    for (char c : block) sum = static_cast<uint8_t>(sum + static_cast<uint8_t>(c));
    p[3] = static_cast<uint8_t>(-sum);
    // The history keeps the block before any corruption below, under its address, so a resumption
    // resends it intact.
    FHistory.emplace_back(FAddress, block);
    while (FHistory.size() > kResumeHistory) FHistory.pop_front();
    // The address wraps within 18 bits: 0x3FFF0 plus a 0x20-byte block gives 0x00010.
    FAddress = esp_address::Next(FAddress, size);
    const bool measurement = ByteAt(block, 4) < esp_block::kFirstMessageType;
    // The flip comes after the checksum, so the block fails its check; only a measurement block
    // with values uses up the flag.
    if (corrupt && measurement && size > esp_block::kHeaderSize) {
      block[esp_block::kHeaderSize] = static_cast<char>(block[esp_block::kHeaderSize] ^ 0x5A);
      corrupt = false;
      {
        std::lock_guard lock(FLock);
        FCorruptNext = false;
      }
      Note("corrupt block at " + IntToText(FHistory.back().first));
    }
    if (measurement) ++FFramesSent;
    FOut += block;
  }
}

// ---- Serial handshake --------------------------------------------------------

void TPtyCounterSimulator::SendFrame() {
  bool corrupt = false;
  {
    std::lock_guard lock(FLock);
    // The swap takes the flag and clears it in one step.
    std::swap(corrupt, FCorruptNext);
  }
  std::string frame;
  std::string payload = std::move(FFrames.front());
  FFrames.pop_front();
  // A payload that cannot be encoded is dropped with nothing outstanding.
  if (!EncodeSerialFrame(payload, FEnd, frame)) return;
  // The outstanding copy is kept before the corruption below, so a nak or poll resends a good
  // frame.
  FOutstanding = frame;
  FOutstandingSince = NowMs();
  ++FFramesSent;
  if (corrupt) frame[1] = static_cast<char>(frame[1] ^ 0x01);  // the resend is good
  FOut += frame;
}

void TPtyCounterSimulator::SerialByte(uint8_t value) {
  // The acknowledgement is the current end byte and the nak the value just below it; each
  // acknowledgement switches FEnd to the other end value, and previous names the end of the last
  // acknowledged frame.
  const uint8_t ack = FEnd;
  const uint8_t nak = static_cast<uint8_t>(ack - 1);
  const uint8_t previous = ack == frame_byte::kEnd ? frame_byte::kEndAlt : frame_byte::kEnd;
  // The request to send a 0xBF frame again is 0xBE too; otherwise 0xBE
  // outside a command registers a user.
  if (value == port_cmd::kRegister && FEcho.empty() && !(FOutstanding && nak == port_cmd::kRegister)) {
    Register();
    return;
  }
  // Until a user registers, every other byte is ignored.
  if (!FStreaming) return;
  if (FEcho.empty()) {
    if (value == ack) {
      FOutstanding.reset();
      FEnd = previous;
      return;
    }
    if (value == nak) {
      if (FOutstanding) FOut += *FOutstanding;
      return;
    }
    if (value == frame_byte::kEscape) {
      // A poll: a frame that has waited long was lost on the way.
      if (FOutstanding && NowMs() - FOutstandingSince >= kPollResendMs) FOut += *FOutstanding;
      return;
    }
    // Nothing to acknowledge, or the acknowledgement of a frame sent twice.
    if (!FOutstanding || value == previous) return;
  } else if (value == ack && FCommands.CheckCommand(FEcho)) {
    // The whole command was echoed and the frame is acknowledged.
    const std::string command = std::move(FEcho);
    // The clear after the move leaves FEcho known empty for the next command.
    FEcho.clear();
    FOutstanding.reset();
    FEnd = previous;
    Command(command);
    return;
  }
  // A command byte in place of the acknowledgement: echoed.
  FEcho += static_cast<char>(value);
  // Each command byte is echoed back as the counter does.
  FOut += static_cast<char>(value);
  // An echo longer than kMaxCommand is dropped and collection starts over.
  if (FEcho.size() > kMaxCommand) FEcho.clear();
}

// ---- Commands -------------------------------------------------------------------

void TPtyCounterSimulator::Input(std::string_view bytes) {
  // Serial input is handled byte by byte; the other protocols gather bytes until a whole command
  // is there.
  if (FOptions.Protocol == TPtyProtocol::kSerial) {
    for (char c : bytes) SerialByte(static_cast<uint8_t>(c));
    return;
  }
  FCommandBytes.append(bytes);
  StreamCommands();
}

// 0 means more bytes are needed; an unknown first byte is a command of one byte. Examples: 0xBE
// 0x02 gives 2, 0xBE 0x07 gives 1 and leaves 0x07 as its own command; '%' 'i' needs 8 bytes.
// FCommandBytes must not be empty.
size_t TPtyCounterSimulator::CommandLength() const {
  const std::string_view bytes = FCommandBytes;
  const uint8_t first = ByteAt(bytes, 0);
  auto need = [&](size_t length) { return bytes.size() >= length ? length : 0; };
  switch (first) {
    case port_cmd::kRegister:
      // 0xBE n registers again as user n + 1; a lone 0xBE a new user.
      return bytes.size() >= 2 && ByteAt(bytes, 1) < 4 ? 2 : 1;
    case port_cmd::kEspResume: return need(6);
    case 0x03:
    case 0x3F: return need(2);
    case 0x10: return need(4);
    case port_cmd::kUserCommand: {
      if (bytes.size() < 2) return 0;
      switch (ByteAt(bytes, 1)) {
        case 'E': return need(4);
        case '%':  // a storage write of a block or an integer
          if (bytes.size() < 3) return 0;
          if (ByteAt(bytes, 2) == 'b') return need(4 + TNetworkCounterStream::kStorageBlockSize);
          return ByteAt(bytes, 2) == 'i' ? need(8) : 2;
        case 0x40: return need(7);  // memory read: address and length
        case 'B':
        case 'r': return need(3);
        case 's':
        case 't':
        case 'u':
        case 'v':
        case 'w': return need(6);
        default: return 2;
      }
    }
    default: return 1;
  }
}

// Commands are split off in order; a partial one stays in FCommandBytes until the next Input.
void TPtyCounterSimulator::StreamCommands() {
  while (!FCommandBytes.empty()) {
    const size_t length = CommandLength();
    if (length == 0) return;
    const std::string command = FCommandBytes.substr(0, length);
    FCommandBytes.erase(0, length);
    Command(command);
  }
}

// Returns true when the command was handled here, false to fall through to Command's common path;
// FLock is released before each Note.
bool TPtyCounterSimulator::CdcCommand(std::string_view command) {
  const uint8_t first = ByteAt(command, 0);
  std::unique_lock lock(FLock);
  if (first == port_cmd::kRegister) {
    // 0xBE n takes user n + 1 again; a lone 0xBE the first free user.
    int user = 0;
    // 0xBE 0x00 takes user 1 again; with no free user, user stays 0 and the registration is
    // refused.
    if (command.size() == 2) {
      user = ByteAt(command, 1) + 1;
    } else {
      for (size_t i = 0; i < FUserActive.size() && user == 0; ++i)
        if (!FUserActive[i]) user = static_cast<int>(i) + 1;
    }
    if (user < 1 || user > static_cast<int>(FUserActive.size())) {
      lock.unlock();
      Note("registration refused: no free user");
      return true;
    }
    FUserActive[static_cast<size_t>(user - 1)] = true;
    // A registered user's stream starts cleared, and its first report is due at once.
    FUserStreams[static_cast<size_t>(user - 1)]->MarkCleared();
    FCommandUser = user;
    FStreaming = true;
    ++FRegistrations;
    FNextReportAt = NowMs();
    lock.unlock();
    Note("user " + IntToText(user) + " registered");
    return true;
  }
  if (first == port_cmd::kUserCommand && command.size() == 3 && command[1] == 'r' && ByteAt(command, 2) < FUserActive.size()) {
    // Resumption after a short loss: the user's stream goes on.
    FCommandUser = ByteAt(command, 2) + 1;
    FUserActive[static_cast<size_t>(FCommandUser - 1)] = true;
    FStreaming = true;
    return true;
  }
  // Bytes 0x28..0x2B select users 1..4 for the commands that follow; 0x29 selects user 2.
  if (first == port_cmd::kUserCommand && command.size() == 2 && ByteAt(command, 1) >= 0x28 && ByteAt(command, 1) <= 0x2B) {
    FCommandUser = ByteAt(command, 1) - 0x27;
    return true;
  }
  if (first == port_cmd::kUserCommand && command.size() == 2 && ByteAt(command, 1) == port_cmd::kStop) {
    const size_t index = static_cast<size_t>(FCommandUser - 1);
    if (index < FUserActive.size()) FUserActive[index] = false;
    // Streaming goes on while any other user is still active.
    FStreaming = std::find(FUserActive.begin(), FUserActive.end(), true) != FUserActive.end();
    lock.unlock();
    Note("user " + IntToText(FCommandUser) + " stopped");
    return true;
  }
  // The remaining one-byte commands apply to the stream of the user last registered, resumed or
  // selected.
  TNetworkCounterStream& stream = *FUserStreams[static_cast<size_t>(FCommandUser - 1)];
  if (command.size() == 1 && FCommands.CheckCommand(command)) {
    if ((first & 0x80) != 0 && first != port_cmd::kUserCommand) stream.MarkCleared();
    if (FCommands.IntervalCmd()) stream.SetRate(FCommands.Rate());
    if (FCommands.ModeCmd()) stream.SetMode(FCommands.Mode());
    if (FCommands.ChannelCountCmd()) stream.SetChannels(FCommands.ChannelCount());
    if (FCommands.VersionCmd()) FOut += stream.Version();
    return true;
  }
  return false;
}

// Drops every pending frame, echo and due block, clears the stream and restarts the schedule; FOut
// and the ESP history stay.
void TPtyCounterSimulator::Register() {
  ++FRegistrations;
  FStreaming = true;
  FOutstanding.reset();
  FFrames.clear();
  FEcho.clear();
  FDue.clear();
  FStream.MarkCleared();
  FNextReportAt = NowMs();  // the first interval starts now
  Note("a user registered");
}

void TPtyCounterSimulator::Command(std::string_view command) {
  const uint8_t first = ByteAt(command, 0);
  // CDC commands try the per-user handling first and reach the common path only when it returns
  // false.
  if (FOptions.Protocol == TPtyProtocol::kCdc && CdcCommand(command)) return;
  if (first == port_cmd::kRegister) {
    Register();
    return;
  }
  if (first == port_cmd::kEspResume && command.size() == 6 && command[1] == 's') {
    // The four address bytes are big-endian: 0x00 0x01 0x00 0x20 give 0x10020.
    const uint32_t address = LoadBE32(reinterpret_cast<const uint8_t*>(command.data()) + 2);
    ++FResumptions;
    const auto from = std::find_if(FHistory.begin(), FHistory.end(), [&](const auto& kept) { return kept.first == address; });
    // The address of the block still to come is no loss either.
    Note("resume from " + IntToText(address) + (from == FHistory.end() && address != FAddress ? " (not kept)" : ""));
    // Pending output is replaced by the kept blocks from the named address on; an address not kept
    // replays nothing.
    FOut.clear();
    for (auto kept = from; kept != FHistory.end(); ++kept) FOut += kept->second;
    // A registered user that resumes (after a cable pull too) goes on.
    if (FRegistrations > 0) FStreaming = true;
    return;
  }
  // Stop, 'P' and 'Q' end streaming and drop every queued frame and block.
  if (first == port_cmd::kUserCommand && command.size() == 2 && (ByteAt(command, 1) == port_cmd::kStop || command[1] == 'P' || command[1] == 'Q')) {
    FStreaming = false;
    FFrames.clear();
    FDue.clear();
    FOutstanding.reset();
    Note(ByteAt(command, 1) == port_cmd::kStop ? "stop" : "reset");
    return;
  }
  // Only the ESP protocol answers the hard-feature read.
  if (command == kReadHardFeatureCommand) {
    if (FOptions.Protocol == TPtyProtocol::kEsp) QueueESP(FStream.HardFeatureAnswer());
    return;
  }
  std::string stored;
  if (FOptions.Protocol == TPtyProtocol::kEsp && FStream.StorageCommand(command, stored)) {
    if (!stored.empty()) QueueESP(stored);
    return;
  }
  // ColdFire counters keep no such storage: taken without an answer.
  if (first == port_cmd::kUserCommand && command.size() == 4 && command[1] == 'E' && command[2] == 'b') return;
  // Only the CDC protocol answers the flash-info read.
  if (command == FlashInfoReadCommand()) {
    if (FOptions.Protocol == TPtyProtocol::kCdc) FOut += FStream.FlashAnswer();
    return;
  }
  if (first == port_cmd::kUserCommand) return;  // other service commands: taken without an answer
  if (!FCommands.CheckCommand(command)) return;
  // A command with the high bit set clears the stream.
  if ((first & 0x80) != 0) FStream.MarkCleared();
  if (FCommands.IntervalCmd()) FStream.SetRate(FCommands.Rate());
  if (FCommands.ModeCmd()) FStream.SetMode(FCommands.Mode());
  if (FCommands.ChannelCountCmd()) FStream.SetChannels(FCommands.ChannelCount());
  if (FCommands.VersionCmd()) {
    switch (FOptions.Protocol) {
      // The serial device reads no flash block: the counter names its
      // serial number in its version.
      case TPtyProtocol::kSerial: FFrames.push_front(FStream.VersionReport("OR40", kSerialFirmware)); break;
      // The version block goes through QueueESP, so it gets an address and checksum like any other
      // block.
      case TPtyProtocol::kEsp: QueueESP(FStream.Version()); break;
      case TPtyProtocol::kCdc: FOut += FStream.Version(); break;
    }
  }
}

}  // namespace orb
