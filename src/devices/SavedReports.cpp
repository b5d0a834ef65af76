/*
 * Keeps the held-back records in a fixed array used as a ring: the oldest index plus the count,
 * modulo 16, gives the next free slot.
 */
#include "devices/SavedReports.h"

#include "debuglog/LogUnit.h"

namespace orb {

void TSavedReports::Add(const TQM_ReportStruct& record) {
  if (FCount == kCapacity) {
    if (LogActive(FLogId)) {
      LogWarning(FLogId, "TQM_ReportDevice.SetSavedReport ring full, oldest record dropped: " +
                             FRecords[FOldest].ToString());
    }
    FOldest = (FOldest + 1) % kCapacity;
    --FCount;
  }
  // With FOldest 14 and FCount 3, the record goes to slot 1.
  FRecords[(FOldest + FCount) % kCapacity] = record;
  ++FCount;
}

TQM_ReportStruct TSavedReports::Take() {
  TQM_ReportStruct record;
  if (FCount == 0) return record;
  record = FRecords[FOldest];
  FOldest = (FOldest + 1) % kCapacity;
  --FCount;
  return record;
}

}  // namespace orb
