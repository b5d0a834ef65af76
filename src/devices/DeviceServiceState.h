#pragma once
// The storage dialogues of one device: calibration values written to the
// counter, the settings of the high-resolution channels (written in four
// blocks, read back as a chain of 0x7902 answers) and the flash block with
// the serial number, with the calibration factor and number format they use.
// A member of the device base; it writes through the device's transport.
//
// The lock guards the number format, the high-resolution read state and the
// flash block; it is released before anything is written to the device. The
// flash read's step and tick belong to the one thread that drives it.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/Clock.h"
#include "platform/NumberFormat.h"
#include "protocol/QM_ServiceCommands.h"

namespace orb {

class TQM_BaseDevice;
class TQM_ReportDevice;

// Steps of the flash read that fetches the serial-number block.
enum TReadFlashStatus : int {
  rfs_Idle = 0,       // nothing requested (or the last try failed)
  rfs_Requested = 1,  // request written, answer expected in the tools buffer
  rfs_Waiting = 2,    // no answer yet
  rfs_Done = 3,
};

class TDeviceServiceState {
 public:
  static constexpr int kDefaultCalibFactor = 1000;

  // `device` is written to and gives the peer, the identity, the pacing and
  // the tools buffer.
  TDeviceServiceState(TQM_BaseDevice& device, IClock& clock, int logId);

  // Calibration values go to the counter multiplied by this factor.
  int CalibFactorFloatToInt() const { return FCalibFactorFloatToInt.load(); }
  void SetCalibFactorFloatToInt(int factor);  // positive values only
  NumberFormat FormatSettings() const;
  void SetFormatSettings(const NumberFormat& format);

  // Written straight to the device, not through the command queue. Nothing
  // is written when a scaled value does not fit a signed 32-bit integer.
  bool SetCalibrationData(const TCalibrationValues& values);
  // Up to 24 values separated by ";"; missing ones are 0.
  bool SetCalibrationDataString(std::string_view text);
  // The four blocks, each after the pause the pacing rules give the one
  // before; the first failed write stops the rest.
  bool SetOHRData(const TOHRSettings& settings);
  bool SetOHRDataString(std::string_view text);
  // Requests the next block of the high-resolution settings through
  // `sender`, which receives the answers; true when the request was written
  // or queued.
  bool ReadOHRData(TQM_ReportDevice& sender);
  // Reads a 0x7902 answer (report thread); may request the next block.
  // Returns "7902; " + text when a result is complete, else an empty text.
  std::string Check7902Report(std::string_view payload);
  // A report device that goes away stops receiving answers.
  void ForgetOHRSender(const TQM_ReportDevice& sender);
  // A read of the high-resolution settings waits for its next block.
  bool OHRReadPending() const;

  // One step of the flash read; the transport calls it until it is done.
  // Driven by one thread at a time.
  TReadFlashStatus ReadFlash();
  TReadFlashStatus StatusReadFlash() const { return FStatusReadFlash.load(); }
  std::string FlashVariables() const;

 private:
  void Log(std::string_view text) const;
  // A direct write logged "{hex}"; a failure is logged under `tag`.
  bool WriteServiceCommand(std::string_view tag, const std::string& command);
  void ResetOHRRead();
  void RequestFlashInfo();
  void TakeFlashInfo();
  void WaitFlashInfo();
  void PauseMs(int ms) const;

  TQM_BaseDevice& FDevice;
  IClock& FClock;
  const int FLogId;

  std::atomic<int> FCalibFactorFloatToInt{kDefaultCalibFactor};
  mutable std::mutex FLock;  // lock rank 14, leaf but for the logger
  NumberFormat FFormatSettings;
  TOHRSettings FOHRReadSettings;
  TQM_ReportDevice* FOHRSender = nullptr;
  int FOHRReadCount = 0;
  int FOHRReadCountLast = -1;
  int FOHREmptyRepeats = 0;
  std::string FFlashVariables;
  std::atomic<TReadFlashStatus> FStatusReadFlash{rfs_Idle};
  int64_t FTickReadFlash = 0;
};

}  // namespace orb
