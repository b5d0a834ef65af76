/*
 * Runs one data connection to a remote client and the thread that writes it. StartData connects,
 * writes the auth line with the token and only then starts Execute, so the auth line always comes
 * before any data. Callers queue shared byte strings under FLock; Execute takes the whole queue at
 * once, writes it in pieces without the lock, then updates the counters and wakes waiters on
 * FRoom. A failed write or a full queue calls FailLocked, which is sticky and empties the queue.
 * StopData sets FStopping, shuts the socket, wakes both conditions and joins the thread; the
 * destructor calls it.
 */
#include "server/TcpDataClient.h"

#include <cerrno>
#include <chrono>
#include <cstring>

#include "debuglog/LogUnit.h"
#include "devices/remote/RemoteRecords.h"
#include "platform/DateTimeFormat.h"
#include "platform/NumberFormat.h"
#include "platform/SocketAddress.h"
#include "server/DataServerRequest.h"

namespace orb {
namespace {

// Queued items are written in pieces of about this size.
constexpr size_t kWriteChunk = 64 * 1024;

// Writes the four bytes least significant first, whatever the host order; for example 0x01020304
// gives 04 03 02 01.
void AppendLE32(std::string& out, uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

// memcpy takes the double's eight-byte bit pattern without breaking aliasing rules; the bytes then
// go out least significant first, like AppendLE32.
void AppendLEDouble(std::string& out, double value) {
  uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  for (int shift = 0; shift < 64; shift += 8) out.push_back(static_cast<char>((bits >> shift) & 0xFF));
}

}  // namespace

std::string DataServerSocketErrorText(const TSocketResult& result) {
  return SocketErrorText(result, "No connection to data server");
}

TTcpDataClient::TTcpDataClient(int logId, std::string formatStr, bool withTimeStamp, uint8_t mode,
                               uint16_t port, std::string ip, uint32_t address, std::string token,
                               const IClock& clock, const TDataClientLimits& limits)
    : FLogId(logId),
      FFormatStr(std::move(formatStr)),
      FWithTimeStamp(withTimeStamp),
      FMode(mode),
      FPort(port),
      FIP(std::move(ip)),
      FAddress(address),
      FToken(std::move(token)),
      FClock(clock),
      FLimits(limits),
      FPeer(FIP + ":" + IntToText(port)) {}

// Joins the sending thread before the members it uses are destroyed; if StopData already ran,
// FStopping makes this call return at once.
TTcpDataClient::~TTcpDataClient() {
  std::string response;
  StopData(response);
}

std::string TTcpDataClient::ToString() const {
  return "TcpDataClient: Peer=" + FPeer + ", Mode=" + ClientModeName(FMode);
}

// The send buffer is sized before Connect. FStarted is set only after the auth line was written,
// so Queue refuses every line sent before that; a failed start stores the message and starts no
// thread.
TQM_Result TTcpDataClient::StartData(std::string& response) {
  FClient.SetSendBufferSize(FLimits.SendBufferBytes);
  const TSocketResult connected = FClient.Connect(FAddress, FPort, FLimits.ConnectTimeoutMs);
  if (!connected.Ok()) {
    response = "ERR Connect to data server failed: " + DataServerSocketErrorText(connected);
    std::lock_guard lock(FLock);
    FErrorMessage = response;
    return QM_Err_ConnectFailed;
  }
  const TSocketResult written = FClient.Write(
      std::string(kDataServerAuthLine) + std::string(kDataServerTokenField) + FToken + "\r\n",
      FLimits.WriteTimeoutMs);
  if (!written.Ok()) {
    response = "ERR Connect to data server failed: " + DataServerSocketErrorText(written);
    FClient.Close();
    std::lock_guard lock(FLock);
    FErrorMessage = response;
    return QM_Err_ConnectFailed;
  }
  response = "OK";
  {
    std::lock_guard lock(FLock);
    FStarted = true;
  }
  // The thread captures this, so it must be joined (StopData) before the object goes.
  FThread = std::thread([this] { Execute(); });
  return QM_No_Err;
}

// FStopping is tested and set under the lock, so only the first caller does the work. Shutdown
// comes before join so that a Write blocked in Execute returns; both conditions are notified so
// that Execute and any SendArchiv waiting for room see FStopping.
TQM_Result TTcpDataClient::StopData(std::string& response) {
  {
    std::lock_guard lock(FLock);
    if (FStopping) {
      response = "OK";
      return QM_No_Err;
    }
    FStopping = true;
  }
  LogDebug(FLogId, "TcpDataClient.StopData: stop thread");
  FClient.Shutdown();  // a write that blocks ends now
  FWake.notify_all();
  FRoom.notify_all();
  if (FThread.joinable()) FThread.join();
  FClient.Close();
  response = "OK";
  return QM_No_Err;
}

// Zeroing the counters and notifying FRoom wakes SendArchiv and WaitDrained callers, which then
// see FNotConnected and give up.
void TTcpDataClient::FailLocked(const std::string& message) {
  FErrorCode = QM_WriteError;
  FErrorMessage = message;
  FNotConnected = true;
  FQueue.clear();
  FQueuedBytes = 0;
  FQueuedItems = 0;
  FRoom.notify_all();
}

// With waitForRoom the caller blocks until there is room, a stop or a failure. An empty queue
// always admits an item, so a frame larger than MaxQueuedBytes still goes out on its own. Example:
// with 8 MiB allowed and 7 MiB queued, a 2 MiB frame waits until writing brings the queue down to
// 6 MiB.
TQM_Result TTcpDataClient::Queue(TSharedLine bytes, bool waitForRoom) {
  std::unique_lock lock(FLock);
  if (waitForRoom) {
    FRoom.wait(lock, [&] {
      return FStopping || FNotConnected || FQueuedBytes + bytes->size() <= FLimits.MaxQueuedBytes ||
             FQueuedBytes == 0;
    });
  }
  // Lines sent before a successful start or after a stop mark the client failed, so the server
  // drops it like a client whose write failed.
  if (FStopping || !FStarted) {
    if (!FNotConnected) FailLocked("No connection to data server");
    return QM_WriteError;
  }
  if (FNotConnected) return QM_WriteError;
  // Callers that cannot wait are dropped as soon as a line does not fit; they do not block the
  // report thread.
  if (!waitForRoom && FQueuedBytes + bytes->size() > FLimits.MaxQueuedBytes) {
    FailLocked("Queue full: " + IntToText(static_cast<int64_t>(FQueuedItems)) +
               " items not yet written, client dropped");
    lock.unlock();
    // The sending thread ends; the server stops the client and closes the
    // connection (callers hold the server's client lock here).
    FWake.notify_all();
    LogErrorText(FLogId, "TcpClientThread(" + FPeer + ") queue full, slow reader dropped");
    return QM_WriteError;
  }
  FQueuedBytes += bytes->size();
  ++FQueuedItems;
  // The sending thread waits only for an empty queue to fill: one wake-up
  // per batch, not one per line.
  const bool wake = FQueue.empty();
  FQueue.push_back(std::move(bytes));
  ++FSendCount;
  lock.unlock();
  if (wake) FWake.notify_one();
  return QM_No_Err;
}

TQM_Result TTcpDataClient::SendData(std::string_view content) {
  return SendShared(nullptr, content);
}

TQM_Result TTcpDataClient::SendShared(const TSharedLine& lineWithEnd, std::string_view content) {
  if (content.empty()) return QM_No_Err;  // an empty line is not written
  // A shared line is queued as it is only when this client adds no time stamp; otherwise a line of
  // its own is built.
  if (lineWithEnd && !FWithTimeStamp) return Queue(lineWithEnd, false);
  auto bytes = std::make_shared<std::string>();
  bytes->reserve(content.size() + 32);
  if (FWithTimeStamp) {
    AppendDateTimeFormatted(*bytes, FFormatStr, FClock.NowUtc());
    bytes->push_back(' ');
  }
  bytes->append(content);
  bytes->append("\r\n");
  return Queue(std::move(bytes), false);
}

// Frame: start days (8 bytes), end days (8 bytes), data length (4 bytes), then the data, which is
// the 20-byte header the reserve counts on.
TQM_Result TTcpDataClient::SendArchiv(const TStoreDataRecord& record) {
  auto frame = std::make_shared<std::string>();
  frame->reserve(20 + record.Data.size());
  AppendLEDouble(*frame, record.StartTime.Days);
  AppendLEDouble(*frame, record.EndTime.Days);
  AppendLE32(*frame, static_cast<uint32_t>(record.Data.size()));
  frame->append(record.Data);
  return Queue(std::move(frame), true);
}

// True only when the queue became empty with the client still running; a timeout, a stop or a
// failure gives false.
bool TTcpDataClient::WaitDrained(int timeoutMs) {
  std::unique_lock lock(FLock);
  return FRoom.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                        [&] { return FStopping || FNotConnected || FQueuedBytes == 0; }) &&
         !FStopping && !FNotConnected;
}

void TTcpDataClient::Execute() {
  pthread_setname_np(pthread_self(), "TcpClientThread");
  std::deque<TSharedLine> batch;
  std::string chunk;
  std::unique_lock lock(FLock);
  for (;;) {
    FWake.wait(lock, [&] { return FStopping || FNotConnected || !FQueue.empty(); });
    if (FStopping || FNotConnected) return;
    // The swap takes every queued item in one step and leaves FQueue empty, so the next Queue call
    // wakes this thread again.
    batch.swap(FQueue);
    const size_t batchItems = batch.size();
    lock.unlock();

    const auto started = std::chrono::steady_clock::now();
    TSocketResult result;
    size_t written = 0;
    while (!batch.empty() && result.Ok()) {
      chunk.clear();
      // The check comes before each append, so a chunk can exceed kWriteChunk by up to one item;
      // items are never split across writes.
      while (!batch.empty() && chunk.size() < kWriteChunk) {
        chunk += *batch.front();
        batch.pop_front();
      }
      result = FClient.Write(chunk, FLimits.WriteTimeoutMs);
      if (result.Ok()) written += chunk.size();
    }
    // Items left over after a failed write are dropped along with the connection.
    batch.clear();
    const double micro =
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - started).count();

    lock.lock();
    if (!result.Ok()) {
      // A torn line or frame would corrupt everything after it: the first
      // failed write ends the connection.
      const std::string message = DataServerSocketErrorText(result);
      FailLocked(message);
      lock.unlock();
      // The lock is released while the socket is shut down and the error is logged; the thread
      // returns with the lock held, and unique_lock releases it.
      FClient.Shutdown();
      LogErrorText(FLogId, "TcpClientThread(" + FPeer + ").WriteLn failed: " + message);
      lock.lock();
      return;
    }
    // FQueuedBytes included this batch, so the written bytes are subtracted here; std::min keeps
    // the unsigned counts from wrapping.
    FQueuedBytes -= std::min(FQueuedBytes, written);
    FQueuedItems -= std::min(FQueuedItems, batchItems);
    FStringCount += static_cast<uint32_t>(batchItems);
    FTimeSumMikro += micro;
    // Average write time per item. For example, batches of 10 items taking 500 µs and 1500 µs give
    // 2000 / 20 = 100 µs.
    FTimeMikro = FStringCount > 0 ? FTimeSumMikro / FStringCount : 0;
    FRoom.notify_all();
  }
}

bool TTcpDataClient::NotConnected() const {
  std::lock_guard lock(FLock);
  return FNotConnected;
}

std::string TTcpDataClient::ErrorMessage() const {
  std::lock_guard lock(FLock);
  return FErrorMessage;
}

uint32_t TTcpDataClient::SendCount() const {
  std::lock_guard lock(FLock);
  return FSendCount;
}

// Counts only the items still waiting in FQueue, not those in the batch being written.
size_t TTcpDataClient::GetRemainingDataCount() const {
  std::lock_guard lock(FLock);
  return FQueue.size();
}

double TTcpDataClient::GetTimeSumMikro() const {
  std::lock_guard lock(FLock);
  return FTimeSumMikro;
}

double TTcpDataClient::GetTimeMikro() const {
  std::lock_guard lock(FLock);
  return FTimeMikro;
}

}  // namespace orb
