/*
 * Implements the receive ring buffer. Bytes sit in a power-of-two array addressed by read and
 * write indices masked with size-1, and FAmount counts the unread bytes. Writes copy in and set
 * the receive event; peeks copy out without moving the read index, and confirms and reads advance
 * it. A whole message is inserted at a frame boundary: behind the last frame end already held or,
 * while a frame is open, kept in FToBeInsertedData until WriteAnsiString meets the next frame end.
 * The storage starts empty and doubles on demand up to kCapacity.
 */
#include "protocol/CircularBuffer.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <exception>

#include "debuglog/LogUnit.h"

namespace orb {

namespace {
constexpr size_t kFirstStorage = 4096;
// Power-of-two sizes let masking with size-1 wrap every index.
static_assert(std::has_single_bit(TCircularBuffer::kCapacity) &&
                  std::has_single_bit(kFirstStorage) && kFirstStorage <= TCircularBuffer::kCapacity,
              "storage sizes must be powers of two up to the capacity");

bool IsFrameEnd(uint8_t value) { return value == 0xBD || value == 0xBF; }

std::span<const uint8_t> Bytes(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}
}  // namespace

TCircularBuffer::TCircularBuffer(int logId, std::shared_ptr<TEvent> receiveEvent, IClock& clock)
    : FLogId(logId), FClock(clock), FReceiveEvent(std::move(receiveEvent)) {}

bool TCircularBuffer::Write(std::span<const uint8_t> data) {
  std::lock_guard lock(FLockObj);
  // With FAmount 1048000 only 576 bytes are free, so a 600-byte write is refused and nothing is
  // copied.
  if (data.size() > kCapacity - FAmount) return false;
  CopyIn(data);
  Signal();
  return true;
}

bool TCircularBuffer::WriteAnsiString(std::string_view data) {
  std::lock_guard lock(FLockObj);
  // With no insertion pending this is a plain write.
  if (FToBeInsertedData.empty()) {
    if (data.size() > kCapacity - FAmount) return false;
    CopyIn(Bytes(data));
    Signal();
    return true;
  }
  const std::string_view pending = FToBeInsertedData;
  if (FAmount == 0) {
    // Nothing unread: the message starts the stream, the data follow. The
    // message always fits, it is far smaller than the buffer.
    CopyIn(Bytes(pending));
    FToBeInsertedData.clear();
    // When the data do not fit they are refused, but the message stays written and the event is
    // set; the result reports only the data.
    const bool written = data.size() <= kCapacity - FAmount;
    if (written) CopyIn(Bytes(data));
    Signal();
    return written;
  }
  // With unread bytes and a pending message, the message goes directly behind the first frame end
  // in `data`.
  const auto frameEnd = std::find_if(data.begin(), data.end(),
                                     [](char c) { return IsFrameEnd(static_cast<uint8_t>(c)); });
  if (frameEnd == data.end()) {
    // The frame goes on: the message keeps waiting.
    if (data.size() > kCapacity - FAmount) return false;
    CopyIn(Bytes(data));
    Signal();
    return true;
  }
  // Room is checked for both parts together, so the three copies below cannot stop halfway.
  if (data.size() + pending.size() > kCapacity - FAmount) return false;
  // `head` counts the bytes up to and including the frame end: a frame end at index 2 gives head
  // 3, and the rest starts at index 3.
  const size_t head = static_cast<size_t>(frameEnd - data.begin()) + 1;
  CopyIn(Bytes(data.substr(0, head)));
  CopyIn(Bytes(pending));
  CopyIn(Bytes(data.substr(head)));
  FToBeInsertedData.clear();
  Signal();
  return true;
}

bool TCircularBuffer::WriteAnsiString(std::string_view data, size_t start, size_t count) {
  // `start` is 1-based and 0 is taken as 1, so start 3 with count 2 on "abcdef" gives "cd". A
  // start beyond the end passes an empty view, which still writes a pending message into an empty
  // buffer.
  const size_t offset = start > 0 ? start - 1 : 0;
  return WriteAnsiString(offset < data.size() ? data.substr(offset, count) : std::string_view());
}

bool TCircularBuffer::InsertAnsiString(std::string_view message) {
  std::lock_guard lock(FLockObj);
  try {
    // This check also covers the incomplete tail, because its bytes are taken out and written
    // back; FAmount ends as before plus the message.
    if (message.size() > kCapacity - FAmount) return false;
    // With nothing unread, or with a stream set to have no frame ends, every position is a
    // boundary.
    if (FAmount == 0 || FNoEOL) {
      CopyIn(Bytes(message));
      Signal();
      return true;
    }
    size_t behindFrameEnd = 0;  // unread bytes after the last frame end
    // Scans backwards from the newest byte, and the mask wraps the size_t difference. Unread bytes
    // ending in a frame end followed by two more bytes give behindFrameEnd 2.
    while (behindFrameEnd < FAmount &&
           !IsFrameEnd(FStorage[(FWriteIndex - 1 - behindFrameEnd) & IndexMask()])) {
      ++behindFrameEnd;
    }
    if (behindFrameEnd == FAmount) {
      // Inside a frame: the message goes behind the next frame end written.
      if (FToBeInsertedData.size() + message.size() > kMaxPendingInsertion) {
        LogErrorText(FLogId, "TCircularBuffer.InsertAnsiString: pending message too long, refused");
        return false;
      }
      FToBeInsertedData += message;
      return true;
    }
    // The beginning of an incomplete frame is taken out and written again
    // behind the message.
    std::string incomplete(behindFrameEnd, '\0');
    // The tail is copied out before the message overwrites its storage, and FAmount drops by its
    // length so that CopyIn appends at the boundary.
    FWriteIndex = (FWriteIndex - behindFrameEnd) & IndexMask();
    for (size_t i = 0; i < behindFrameEnd; ++i) {
      incomplete[i] = static_cast<char>(FStorage[(FWriteIndex + i) & IndexMask()]);
    }
    FAmount -= behindFrameEnd;
    CopyIn(Bytes(message));
    CopyIn(Bytes(incomplete));
    Signal();
    return true;
  } catch (const std::exception& exception) {
    LogException(FLogId, "TCircularBuffer.InsertAnsiString failed", exception);
    throw;
  }
}

bool TCircularBuffer::PeekChar(uint8_t& value) {
  std::lock_guard lock(FLockObj);
  if (!CanPeek("CircularBuffer.PeekChar nichts liefern, BufferCleared", 1)) return false;
  CopyOut(1, &value);
  return true;
}

bool TCircularBuffer::PeekData(std::span<uint8_t> out) {
  std::lock_guard lock(FLockObj);
  if (!CanPeek("CircularBuffer.PeekData nichts liefern, BufferCleared", out.size())) return false;
  CopyOut(out.size(), out.data());
  return true;
}

bool TCircularBuffer::PeekAnsiString(size_t count, std::string& out) {
  std::lock_guard lock(FLockObj);
  if (!CanPeek("CircularBuffer.PeekAnsiString nichts liefern, BufferCleared", count)) return false;
  out.resize(count);
  CopyOut(count, reinterpret_cast<uint8_t*>(out.data()));
  return true;
}

// Confirming ignores the cleared flag; it only needs count not to exceed the unread bytes.
bool TCircularBuffer::ConfirmPeekedData(size_t count) {
  std::lock_guard lock(FLockObj);
  if (count > FAmount) return false;
  Consume(count);
  return true;
}

// Peek and confirm run under one lock, so no writer can slip in between them.
bool TCircularBuffer::Read(std::span<uint8_t> out) {
  std::lock_guard lock(FLockObj);
  if (!CanPeek("CircularBuffer.PeekData nichts liefern, BufferCleared", out.size())) return false;
  CopyOut(out.size(), out.data());
  Consume(out.size());
  return true;
}

bool TCircularBuffer::ReadAnsiString(size_t count, std::string& out) {
  std::lock_guard lock(FLockObj);
  if (!CanPeek("CircularBuffer.PeekAnsiString nichts liefern, BufferCleared", count)) return false;
  out.resize(count);
  CopyOut(count, reinterpret_cast<uint8_t*>(out.data()));
  Consume(count);
  return true;
}

// A loss is marked only when unread bytes are dropped, and the flag then blocks peeks until
// BufferCleared() is called.
void TCircularBuffer::Clear() {
  std::lock_guard lock(FLockObj);
  if (FAmount > 0) {
    FBufferCleared = true;
    LogDebug(FLogId, "CircularBuffer.Clear: set BufferCleared");
  } else if (!FBufferCleared) {
    LogDebug(FLogId, "CircularBuffer.Clear: without set BufferCleared");
  }
  FReadIndex = 0;
  FWriteIndex = 0;
  FAmount = 0;
  FHighAmount = 0;
  // Resetting the event lets a waiting reader sleep until the next write sets it.
  if (FDoResetEvent && FReceiveEvent) FReceiveEvent->ResetEvent();
}

void TCircularBuffer::Discard() {
  std::lock_guard lock(FLockObj);
  FReadIndex = 0;
  FWriteIndex = 0;
  FAmount = 0;
  FHighAmount = 0;
}

void TCircularBuffer::SetReceivedDataIgnored() {
  std::lock_guard lock(FLockObj);
  if (FBufferCleared) return;
  FBufferCleared = true;
  LogDebug(FLogId, "CircularBuffer.SetReceivedDataIgnored: set BufferCleared");
}

void TCircularBuffer::SetNoEOL() {
  std::lock_guard lock(FLockObj);
  LogDebug(FLogId, "CircularBuffer.SetNoEOL");
  FNoEOL = true;
}

void TCircularBuffer::GetAmounts(size_t& amount, size_t& highAmount) const {
  std::lock_guard lock(FLockObj);
  amount = FAmount;
  highAmount = FHighAmount;
}

size_t TCircularBuffer::Amount() const {
  std::lock_guard lock(FLockObj);
  return FAmount;
}

size_t TCircularBuffer::HighAmount() const {
  std::lock_guard lock(FLockObj);
  return FHighAmount;
}

size_t TCircularBuffer::AvailableSpace() const {
  std::lock_guard lock(FLockObj);
  return kCapacity - FAmount;
}

// Taking the flag unblocks peeks; a reader that never calls this sees every peek fail after a
// loss.
bool TCircularBuffer::BufferCleared() {
  std::lock_guard lock(FLockObj);
  const bool cleared = FBufferCleared;
  FBufferCleared = false;
  return cleared;
}

bool TCircularBuffer::DoResetEvent() const {
  std::lock_guard lock(FLockObj);
  return FDoResetEvent;
}

void TCircularBuffer::SetDoResetEvent(bool reset) {
  std::lock_guard lock(FLockObj);
  FDoResetEvent = reset;
}

TDateTime TCircularBuffer::ReceivedTime() const {
  std::lock_guard lock(FLockObj);
  return FReceivedTime;
}

// Callers have checked that `data` fits.
void TCircularBuffer::Reserve(size_t amount) {
  // Grows to the smallest power of two, starting from 4096, that holds `amount`: with 4096 held
  // and amount 5000 the size becomes 8192.
  if (amount <= FStorageSize) return;
  size_t size = std::max(FStorageSize, kFirstStorage);
  while (size < amount) size *= 2;
  auto storage = std::make_unique_for_overwrite<uint8_t[]>(size);
  // The unread bytes are moved in order to the start of the new array, so reading restarts at 0
  // and writing continues at FAmount.
  CopyOut(FAmount, storage.get());
  FStorage = std::move(storage);
  FStorageSize = size;
  FReadIndex = 0;
  FWriteIndex = FAmount & IndexMask();
}

void TCircularBuffer::CopyIn(std::span<const uint8_t> data) {
  // The received time is stamped even when the data are empty.
  FReceivedTime = FClock.NowLocal();
  if (data.empty()) return;
  Reserve(FAmount + data.size());
  // The copy is split at the array's end: with size 4096, write index 4000 and 200 bytes, 96 go to
  // the end and 104 to the start.
  const size_t first = std::min(data.size(), FStorageSize - FWriteIndex);
  std::memcpy(FStorage.get() + FWriteIndex, data.data(), first);
  std::memcpy(FStorage.get(), data.data() + first, data.size() - first);
  FWriteIndex = (FWriteIndex + data.size()) & IndexMask();
  FAmount += data.size();
  FHighAmount = std::max(FHighAmount, FAmount);
}

void TCircularBuffer::Consume(size_t count) {
  FReadIndex = (FReadIndex + count) & IndexMask();
  FAmount -= count;
  // HighAmount resets only when the buffer runs empty.
  if (FAmount == 0) FHighAmount = 0;
}

void TCircularBuffer::CopyOut(size_t count, uint8_t* out) const {
  if (count == 0) return;
  const size_t first = std::min(count, FStorageSize - FReadIndex);
  std::memcpy(out, FStorage.get() + FReadIndex, first);
  std::memcpy(out + first, FStorage.get(), count - first);
}

// False when `count` bytes cannot be peeked: then the reader is to wait for
// the next write.
bool TCircularBuffer::CanPeek(std::string_view clearedText, size_t count) {
  // A zero-byte request never succeeds, and it also leaves the event untouched.
  if (count == 0) return false;
  // While the cleared flag is set every peek fails, however many bytes are there.
  if (!FBufferCleared && count <= FAmount) return true;
  if (FBufferCleared) LogDebug(FLogId, clearedText);
  // Resetting the event makes the reader wait for the next write before it tries again.
  if (FDoResetEvent && FReceiveEvent) FReceiveEvent->ResetEvent();
  return false;
}

void TCircularBuffer::Signal() {
  if (FReceiveEvent) FReceiveEvent->SetEvent();
}

}  // namespace orb
