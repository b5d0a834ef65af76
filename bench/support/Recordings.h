#pragma once
// Recordings the benchmarks replay, written once into the temporary folder.

#include <string>

namespace orb::bench {

// One time stamp, then 10,000 24-channel frequency reports in kHz as a
// counter writes them (";"-separated, right-aligned, decimal comma).
std::string FrequencyRecording24();

}  // namespace orb::bench
