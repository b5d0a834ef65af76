#pragma once
// How a file that the disk refuses (full, over the size limit) is handled,
// alike for log files, recordings and archives: the first failure of a run
// of failures is the one reported, the file is tried again only after a
// pause (the data meanwhile are dropped and counted), and once writing
// resumes the gap is marked in the file. The owner keeps the file and the
// clock; this keeps the rules.

#include <cstdint>

namespace orb {

class TWriteFailures {
 public:
  static constexpr int64_t kRetryMs = 1000;

  // A write failed at `nowMs`. True for the first failure of a run: the
  // one to report.
  bool Failed(int64_t nowMs) {
    const bool first = !FFailing;
    FFailing = true;
    FRetryAtMs = nowMs + kRetryMs;
    return first;
  }
  // False while the pause after a failure lasts: the data are dropped.
  bool MayTry(int64_t nowMs) const { return !FFailing || nowMs >= FRetryAtMs; }
  // A write reached the file: the run of failures is over.
  void Succeeded() { FFailing = false; }
  bool Failing() const { return FFailing; }
  // `count` pieces (lines, reports) were not written: the gap is to be
  // marked once writing resumes.
  void Lost(uint64_t count = 1) {
    FLost += count;
    FGap += count;
  }
  bool GapToMark() const { return FGap > 0; }
  uint64_t GapSize() const { return FGap; }  // pieces lost since the last mark
  void GapMarked() { FGap = 0; }
  uint64_t LostCount() const { return FLost; }

 private:
  bool FFailing = false;
  int64_t FRetryAtMs = 0;
  uint64_t FGap = 0;
  uint64_t FLost = 0;
};

}  // namespace orb
