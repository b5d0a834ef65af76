#pragma once
// The progress of the "ARCHIVE:" sessions of `orb-cli run` on standard error
// when that is a terminal: one line, rewritten in place whenever an hour
// more has come ("archive A: 3 of 10 hours"), ended before the summary.

#include <string>

namespace orb {

class TAppCore;

class TArchiveProgressLine {
 public:
  // `shown` false: the line is never written (standard error is a file or
  // a pipe).
  explicit TArchiveProgressLine(bool shown);
  ~TArchiveProgressLine();
  TArchiveProgressLine(const TArchiveProgressLine&) = delete;
  TArchiveProgressLine& operator=(const TArchiveProgressLine&) = delete;

  // The text for the sessions' progress now; empty without archive sessions.
  static std::string Text(TAppCore& core);
  // Writes the text when it changed.
  void Update(TAppCore& core);
  // Ends a written line, so later output starts on a line of its own.
  void Finish();

 private:
  const bool FShown;
  std::string FWritten;
};

}  // namespace orb
