/*
 * Exercises TCircularBuffer, the one-mebibyte byte queue that sets a shared TEvent when data
 * arrives and can place messages from InsertAnsiString between frames. Every test builds on the
 * fixture, which owns a temp folder, the event and a buffer tied to the process-wide fake clock.
 * Cases that check debug output swap in a buffer with a file logger and parse its lines. Reads
 * follow a peek-then-confirm pattern: PeekData, PeekChar and PeekAnsiString copy without removing,
 * ConfirmPeekedData drops bytes, and Read and ReadAnsiString remove what they return. A Clear that
 * drops unread bytes raises a BufferCleared flag, and every peek fails until the reader takes that
 * flag.
 */
#include <gtest/gtest.h>

#include <memory>
#include <numeric>

#include "debuglog/LogUnit.h"
#include "protocol/CircularBuffer.h"
#include "support/TempFolder.h"

namespace orb {
namespace {

using namespace std::string_literals;

// Loggers live until the process ends, and so must their clock.
TFakeClock& SharedClock() {
  static TFakeClock clock;
  return clock;
}

class CircularBufferTest : public ::testing::Test {
 protected:
  // FClock is declared before FEvent and FBuffer, so it is already bound when this initializer
  // list passes it to both; reordering the fields would hand them an unbound reference. The -1
  // logger id is what LogToFile later replaces with a real one.
  CircularBufferTest()
      : FEvent(std::make_shared<TEvent>(FClock)),
        FBuffer(std::make_unique<TCircularBuffer>(-1, FEvent, FClock)) {}

  // Everything unread, without removing it.
  std::string Unread() {
    std::string out;
    // Zero bytes are never peeked, so an empty buffer gives an empty string without calling
    // PeekAnsiString; while BufferCleared is up the peek fails and the EXPECT reports it.
    if (FBuffer->Amount() > 0) {
      EXPECT_TRUE(FBuffer->PeekAnsiString(FBuffer->Amount(), out));
    }
    return out;
  }

  // A buffer whose debug lines go to a file, for the cases that log.
  std::filesystem::path LogToFile() {
    // Replaces the fixture's buffer with one whose logger writes into the temp folder; the event
    // and the clock stay shared, so any state they already hold carries over.
    const int id = CreateLogger(FClock);
    SetLogFile(id, (FFolder / "buffer.log").string(), false);
    FBuffer = std::make_unique<TCircularBuffer>(id, FEvent, FClock);
    return FFolder / "buffer.log";
  }

  // Splits the log on CRLF, cuts the first 22 characters of each line and drops the first two
  // lines, leaving only message texts. A final fragment without CRLF is not collected. For
  // example, 22 prefix characters followed by 'CircularBuffer.Clear: set BufferCleared' yield just
  // that text.
  static std::vector<std::string> LoggedTexts(const std::filesystem::path& path) {
    const std::string content = test::ReadFile(path);
    std::vector<std::string> texts;
    size_t start = 0;
    for (size_t end; (end = content.find("\r\n", start)) != std::string::npos; start = end + 2) {
      texts.push_back(content.substr(start + 22, end - start - 22));
    }
    return std::vector<std::string>(texts.begin() + 2, texts.end());  // without the opening lines
  }

  // Bound to the static clock, so time advanced in one test is still there in the next; tests
  // compare against the clock's current reading, never a fixed time.
  TFakeClock& FClock = SharedClock();
  test::TTempFolder FFolder;
  std::shared_ptr<TEvent> FEvent;
  std::unique_ptr<TCircularBuffer> FBuffer;
};

// Fills the buffer to kCapacity exactly and checks that every kind of write, inserted messages
// included, is refused whole once no byte is free.
TEST_F(CircularBufferTest, HoldsExactlyOneMebibyteAndRefusesWholeWritesBeyond) {
  std::vector<uint8_t> data(TCircularBuffer::kCapacity);
  // uint8_t values wrap, so byte i holds i mod 256; after 10 bytes are dropped, the first byte is
  // therefore 10.
  std::iota(data.begin(), data.end(), uint8_t{0});
  EXPECT_TRUE(FBuffer->Write(data));
  EXPECT_EQ(FBuffer->Amount(), 1'048'576u);
  EXPECT_EQ(FBuffer->AvailableSpace(), 0u);
  EXPECT_FALSE(FBuffer->Write(std::vector<uint8_t>{1}));
  EXPECT_FALSE(FBuffer->WriteAnsiString("x"));
  EXPECT_FALSE(FBuffer->InsertAnsiString("x"));
  EXPECT_EQ(FBuffer->Amount(), 1'048'576u);

  // Frees 10 bytes, so an 11-byte write is one too many: it must fail without storing the 10 bytes
  // that would fit.
  ASSERT_TRUE(FBuffer->ConfirmPeekedData(10));
  EXPECT_FALSE(FBuffer->Write(std::vector<uint8_t>(11))) << "refused whole, not in part";
  EXPECT_EQ(FBuffer->Amount(), 1'048'566u);
  uint8_t first = 0;
  ASSERT_TRUE(FBuffer->PeekChar(first));
  EXPECT_EQ(first, 10);
  size_t amount = 0;
  size_t high = 0;
  // GetAmounts reports the current amount and the high-water mark; the mark keeps the full
  // 1,048,576 after consuming, because only a buffer that runs empty resets it.
  FBuffer->GetAmounts(amount, high);
  EXPECT_EQ(amount, 1'048'566u);
  EXPECT_EQ(high, 1'048'576u);
}

TEST_F(CircularBufferTest, BytesAcrossTheEndOfTheArrayComeBackInOrder) {
  // Writing and consuming kCapacity - 100 bytes moves both ends to 100 bytes before the array's
  // end, so the next 300 bytes are stored as 100 at the end and 200 at the start.
  std::vector<uint8_t> filler(TCircularBuffer::kCapacity - 100);
  ASSERT_TRUE(FBuffer->Write(filler));
  ASSERT_TRUE(FBuffer->ConfirmPeekedData(filler.size()));
  EXPECT_EQ(FBuffer->HighAmount(), 0u) << "reset when the buffer ran empty";

  std::vector<uint8_t> data(300);
  // iota over 300 uint8_t values runs 1..255, 0, 1..44, so a misplaced block shows up as
  // out-of-order bytes.
  std::iota(data.begin(), data.end(), uint8_t{1});
  ASSERT_TRUE(FBuffer->Write(data));
  std::vector<uint8_t> peeked(300);
  ASSERT_TRUE(FBuffer->PeekData(peeked));
  EXPECT_EQ(peeked, data);
  std::vector<uint8_t> read(150);
  ASSERT_TRUE(FBuffer->Read(read));
  EXPECT_TRUE(std::equal(read.begin(), read.end(), data.begin()));
  std::string rest;
  // The second half is read as a string; the comparison casts each char to uint8_t because bytes
  // above 127 may be negative as char.
  ASSERT_TRUE(FBuffer->ReadAnsiString(150, rest));
  EXPECT_TRUE(std::equal(rest.begin(), rest.end(), data.begin() + 150,
                         [](char a, uint8_t b) { return static_cast<uint8_t>(a) == b; }));
  EXPECT_EQ(FBuffer->Amount(), 0u);
}

TEST_F(CircularBufferTest, BytesThatWrappedStayInOrderWhileTheStorageGrows) {
  // The storage starts small and grows with the amount held: a write that
  // needs more room must keep the unread bytes that already wrapped around.
  uint8_t next = 0;
  uint8_t expected = 0;
  // Writes and reads each keep a running counter that wraps at 256, so any byte lost, duplicated
  // or reordered while the storage grows breaks the sequence at the read.
  const auto write = [&](size_t count) {
    std::vector<uint8_t> data(count);
    for (uint8_t& byte : data) byte = next++;
    ASSERT_TRUE(FBuffer->Write(data));
  };
  const auto read = [&](size_t count) {
    std::vector<uint8_t> data(count);
    ASSERT_TRUE(FBuffer->Read(data));
    for (const uint8_t byte : data) ASSERT_EQ(byte, expected++);
  };
  // Each round adds 2 * held + 1000 bytes net: for 3000 it writes 3000, reads 2000, then writes
  // 1500 and 4500. After all four rounds 960,000 bytes are held, which is below the 1,048,576
  // capacity, so every write must succeed.
  for (const size_t held : {3'000u, 5'000u, 70'000u, 400'000u}) {
    write(held);
    read(held - 1'000);
    write(held / 2);  // wraps around the end of the storage
    write(held * 3 / 2);
  }
  // Draining everything empties the buffer, and that resets the high-water mark checked next.
  read(FBuffer->Amount());
  EXPECT_EQ(FBuffer->HighAmount(), 0u);
}

TEST_F(CircularBufferTest, PeeksThatFindTooLittleReturnNothingAndResetTheEvent) {
  // A successful write sets the event; the failed peek below clears it, because DoResetEvent has
  // not been turned off yet.
  ASSERT_TRUE(FBuffer->WriteAnsiString("abc"));
  EXPECT_TRUE(FEvent->IsSet());
  std::vector<uint8_t> four(4, 0xEE);
  // Asking for 4 of 3 bytes fails and leaves the 0xEE pattern untouched, so stale contents are
  // never mistaken for data.
  EXPECT_FALSE(FBuffer->PeekData(four));
  EXPECT_EQ(four, std::vector<uint8_t>(4, 0xEE)) << "output left alone";
  EXPECT_FALSE(FEvent->IsSet());
  std::string text = "keep";
  EXPECT_FALSE(FBuffer->ReadAnsiString(4, text));
  EXPECT_EQ(text, "keep");
  EXPECT_EQ(FBuffer->Amount(), 3u);

  // Confirming more than is held is refused and drops nothing; confirming 0 succeeds without
  // change, and confirming exactly 3 empties the buffer.
  EXPECT_FALSE(FBuffer->ConfirmPeekedData(4));
  EXPECT_EQ(FBuffer->Amount(), 3u);
  EXPECT_TRUE(FBuffer->ConfirmPeekedData(0));
  EXPECT_TRUE(FBuffer->ConfirmPeekedData(3));

  // With event resetting switched off, a peek on the empty buffer still fails, but the event set
  // by writing 'x' stays set.
  FBuffer->SetDoResetEvent(false);
  ASSERT_TRUE(FBuffer->WriteAnsiString("x"));
  ASSERT_TRUE(FBuffer->ConfirmPeekedData(1));
  uint8_t value = 0;
  EXPECT_FALSE(FBuffer->PeekChar(value));
  EXPECT_TRUE(FEvent->IsSet()) << "DoResetEvent off leaves the event alone";
}

TEST_F(CircularBufferTest, WritesRecordTheTimeOfTheInjectedClock) {
  // The shared clock keeps offsets from earlier tests, so the expectation reads the clock now
  // rather than a fixed value.
  FClock.Advance(12'345);
  ASSERT_TRUE(FBuffer->WriteAnsiString("a"));
  EXPECT_EQ(FBuffer->ReceivedTime(), FClock.NowLocal());
}

TEST_F(CircularBufferTest, AClearedBufferShowsNothingUntilTheReaderTookTheFlag) {
  // The log file records which branch each Clear, peek and ignore call took; the list at the end
  // pins their order.
  const auto log = LogToFile();
  // Clearing an empty buffer does not raise BufferCleared, as its 'without set' log line shows.
  FBuffer->Clear();  // nothing unread
  ASSERT_TRUE(FBuffer->WriteAnsiString("old"));
  // Drops 'old' and raises the flag; the event is reset along with the data.
  FBuffer->Clear();
  EXPECT_EQ(FBuffer->Amount(), 0u);
  EXPECT_FALSE(FEvent->IsSet());
  ASSERT_TRUE(FBuffer->WriteAnsiString("new"));
  EXPECT_TRUE(FEvent->IsSet());

  uint8_t value = 0;
  std::vector<uint8_t> data(1);
  std::string text;
  // While the flag is up every peek fails, even with 'new' present, and PeekChar also resets the
  // event.
  EXPECT_FALSE(FBuffer->PeekChar(value));
  EXPECT_FALSE(FEvent->IsSet());
  EXPECT_FALSE(FBuffer->PeekData(data));
  EXPECT_FALSE(FBuffer->PeekAnsiString(1, text));
  // Read fails the same way and logs the PeekData line, so it runs through the same peek step.
  EXPECT_FALSE(FBuffer->Read(data));
  // Only taking the flag with BufferCleared unblocks the reader; after that, 'new' is visible
  // again.
  EXPECT_TRUE(FBuffer->BufferCleared());
  EXPECT_FALSE(FBuffer->BufferCleared()) << "reading the flag clears it";
  EXPECT_EQ(Unread(), "new");

  // Two calls raise the flag once: the log holds a single SetReceivedDataIgnored line.
  FBuffer->SetReceivedDataIgnored();
  FBuffer->SetReceivedDataIgnored();
  EXPECT_FALSE(FBuffer->PeekChar(value));
  EXPECT_TRUE(FBuffer->BufferCleared());
  FBuffer->Clear();  // "new" is still unread: the flag is set again
  EXPECT_TRUE(FBuffer->BufferCleared());
  // The previous Clear already dropped 'new', so this one finds nothing unread and logs 'without
  // set'.
  FBuffer->Clear();

  EXPECT_EQ(LoggedTexts(log), (std::vector<std::string>{
                                  "CircularBuffer.Clear: without set BufferCleared",
                                  "CircularBuffer.Clear: set BufferCleared",
                                  "CircularBuffer.PeekChar nichts liefern, BufferCleared",
                                  "CircularBuffer.PeekData nichts liefern, BufferCleared",
                                  "CircularBuffer.PeekAnsiString nichts liefern, BufferCleared",
                                  "CircularBuffer.PeekData nichts liefern, BufferCleared",
                                  "CircularBuffer.SetReceivedDataIgnored: set BufferCleared",
                                  "CircularBuffer.PeekChar nichts liefern, BufferCleared",
                                  "CircularBuffer.Clear: set BufferCleared",
                                  "CircularBuffer.Clear: without set BufferCleared",
                              }));
}

TEST_F(CircularBufferTest, WriteAnsiStringTakesAOneBasedPart) {
  // Start 2 and count 3 take 'bcd'.
  ASSERT_TRUE(FBuffer->WriteAnsiString("abcdef", 2, 3));
  // A count past the end is cut at the string's end, giving just 'f'.
  ASSERT_TRUE(FBuffer->WriteAnsiString("abcdef", 6, 10));
  // A start past the end writes nothing and still reports success.
  ASSERT_TRUE(FBuffer->WriteAnsiString("abcdef", 7, 1));
  EXPECT_EQ(Unread(), "bcdf");
}

// A message must never split a frame: it goes behind a frame end (0xBD or
// 0xBF), now or when the next frame end arrives.
TEST_F(CircularBufferTest, InsertedMessagesLandBetweenFrames) {
  struct Step {
    // Each step names one buffer call. data holds the text to write or insert, or for consume the
    // byte count as a decimal string, and result is the expected return of write and insert.
    enum { write, insert, consume, noEol, clear } op;
    std::string data;
    bool result = true;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::string unread;
  };
  const std::string M = "<msg>";
  // Literals are split after a \x escape because a hex escape keeps consuming hex digits: \xBFCD
  // would be one out-of-range escape instead of 0xBF followed by 'CD'.
  const Case cases[] = {
      {"empty buffer", {{Step::insert, M}}, M},
      {"behind a frame end that is the last byte",
       {{Step::write, "AB\xBD"s}, {Step::insert, M}},
       "AB\xBD<msg>"s},
      {"between a frame and the start of the next",
       {{Step::write,
         "AB\xBF"s
         "CD"},
        {Step::insert, M}},
       "AB\xBF<msg>CD"s},
      {"behind the last of several frame ends",
       {{Step::write,
         "A\xBF"s
         "B\xBD"s
         "CD"},
        {Step::insert, M}},
       "A\xBF"s
       "B\xBD<msg>CD"s},
      {"no frame end yet: behind the first one of the next write",
       {{Step::write, "ABCD"}, {Step::insert, M}, {Step::write, "EF\xBFGH\xBF"s}},
       "ABCDEF\xBF<msg>GH\xBF"s},
      {"waits over writes without a frame end",
       {{Step::write, "AB"},
        {Step::insert, M},
        {Step::write, "CD"},
        {Step::write,
         "\xBD"s
         "E"}},
       "ABCD\xBD<msg>E"s},
      {"two waiting messages keep their order",
       {{Step::write, "AB"}, {Step::insert, "1"}, {Step::insert, "2"}, {Step::write, "\xBF"s}},
       "AB\xBF"s
       "12"},
      {"a waiting message starts the stream once all was read",
       {{Step::write, "AB"}, {Step::insert, M}, {Step::consume, "2"}, {Step::write, "CD"}},
       "<msg>CD"},
      {"a waiting message survives Clear",
       {{Step::write, "AB"}, {Step::insert, M}, {Step::clear, ""}, {Step::write, "CD"}},
       "<msg>CD"},
      {"without frame ends messages are appended",
       {{Step::noEol, ""},
        {Step::write,
         "AB\xBF"s
         "CD"},
        {Step::insert, M}},
       "AB\xBF"s
       "CD<msg>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a fresh buffer, so waiting messages and NoEOL mode do not carry over;
    // FEvent is shared by all of them.
    FBuffer = std::make_unique<TCircularBuffer>(-1, FEvent, FClock);
    for (const Step& step : c.steps) {
      switch (step.op) {
        case Step::write:
          EXPECT_EQ(FBuffer->WriteAnsiString(step.data), step.result);
          break;
        case Step::insert:
          EXPECT_EQ(FBuffer->InsertAnsiString(step.data), step.result);
          break;
        case Step::consume:
          // std::stoul turns the step's text, such as '2', into the number of bytes to drop.
          EXPECT_TRUE(FBuffer->ConfirmPeekedData(std::stoul(step.data)));
          break;
        case Step::noEol:
          FBuffer->SetNoEOL();
          break;
        case Step::clear:
          FBuffer->Clear();
          // Taking the flag here is also needed for the final Unread, whose peek would fail while
          // BufferCleared is up.
          EXPECT_TRUE(FBuffer->BufferCleared());
          break;
      }
    }
    // Unread peeks everything, so the expected string shows exactly where each message ended up.
    EXPECT_EQ(Unread(), c.unread);
  }
}

TEST_F(CircularBufferTest, AWaitingMessageIsBounded) {
  ASSERT_TRUE(FBuffer->WriteAnsiString("AB"));
  // kMaxPendingInsertion - 1 bytes plus the one-byte 'x' fill the waiting message to the cap
  // exactly; the next byte is refused while the earlier text stays queued.
  const std::string large(TCircularBuffer::kMaxPendingInsertion - 1, 'm');
  EXPECT_TRUE(FBuffer->InsertAnsiString(large));
  EXPECT_TRUE(FBuffer->InsertAnsiString("x"));
  EXPECT_FALSE(FBuffer->InsertAnsiString("y")) << "beyond the cap";
  ASSERT_TRUE(FBuffer->WriteAnsiString("\xBF"s));
  // The frame end releases the whole waiting text in one piece, right behind it.
  EXPECT_EQ(Unread(), "AB\xBF"s + large + "x");
}

TEST_F(CircularBufferTest, AWaitingMessageThatDoesNotFitBlocksTheWriteWhole) {
  ASSERT_TRUE(FBuffer->WriteAnsiString("AB"));
  ASSERT_TRUE(FBuffer->InsertAnsiString("<msg>"));
  const std::string frame = "C\xBF"s;
  // After 'AB' and this filler the buffer holds kCapacity - 6 bytes, leaving 6 free; the 2-byte
  // frame plus the 5-byte message need 7.
  std::string filler(TCircularBuffer::kCapacity - 2 - frame.size() - 4, 'f');
  ASSERT_TRUE(FBuffer->WriteAnsiString(filler));  // no frame end: the message waits
  EXPECT_FALSE(FBuffer->WriteAnsiString(frame)) << "frame and message need 7 bytes, 6 are free";
  EXPECT_EQ(FBuffer->Amount(), TCircularBuffer::kCapacity - frame.size() - 4);
  // Dropping 10 bytes leaves 16 free, which is enough for the frame and the message together.
  ASSERT_TRUE(FBuffer->ConfirmPeekedData(10));
  ASSERT_TRUE(FBuffer->WriteAnsiString(frame));
  std::string tail;
  ASSERT_TRUE(FBuffer->PeekAnsiString(FBuffer->Amount(), tail));
  EXPECT_TRUE(tail.ends_with("fC\xBF<msg>"s));
}

}  // namespace
}  // namespace orb
