#pragma once
// Recordings the benchmarks replay, written once into the temporary folder.

#include <string>

namespace orb::bench {

// One time stamp, then 10,000 24-channel frequency reports in kHz as a
// counter writes them (";"-separated, right-aligned, decimal comma).
std::string FrequencyRecording24();

// A million 24-channel phase reports at 1 ms (header 0000) of 10 MHz signals
// with up to a thousandth of a cycle of noise, as the counter writes them
// (";"-separated, 26 characters, 12 decimals), with a time stamp before
// every hundredth (650 MB).
std::string MillionPhaseRecording();

}  // namespace orb::bench
