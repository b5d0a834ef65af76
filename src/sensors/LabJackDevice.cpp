/*
 * Drives the module through ILjmApi. OpenConnection gets a library handle and then starts the base
 * class. GenerateData reads the channels in one eReadAddresses call per sample. CloseConnection
 * stops the base class before it releases the handle. The handle is atomic because GenerateData
 * reads it while open and close replace it. A read error is kept with SetError and makes GetReport
 * return nothing until a good read clears it.
 */
#include "sensors/LabJackDevice.h"

#include <array>
#include <exception>

#include "debuglog/LogUnit.h"
#include "platform/NumberFormat.h"
#include "platform/SocketAddress.h"

namespace orb {

TLabJack_Device::TLabJack_Device(const TSensorDeviceServices& services, ILjmApi& library)
    : TORB_BaseSensorDevice(sdtLabJack, "TLabJack_Device", services), FLibrary(library) {
  SetSignal(1, {"Voltage", "V", 0.0, 2, -1});
  // All eight channels share the one Voltage signal.
  for (int k = 1; k <= kChannels; ++k) SetChannelToSignal(k, 1);
  SetHighChannel(kChannels);
}

TLabJack_Device::~TLabJack_Device() { CloseConnection(); }

std::string TLabJack_Device::OpenConnection(const std::string& identifier) {
  if (IsOpen()) return "Already open";
  try {
    int handle = -1;
    int result = 0;
    // Demo mode opens any device on any connection with the identifier "-2".
    if (identifier == "DemoSensor") {
      result = FLibrary.Open(kConnectionAny, kConnectionAny, kDemoIdentifier, &handle);
    } else {
      const int connection = ParseIPv4(identifier) ? kConnectionTCP : kConnectionUSB;
      result = FLibrary.Open(kDeviceT4, connection, identifier, &handle);
    }
    if (result != 0) return "Open LabJack device failed: " + FLibrary.ErrorToString(result);
    FHandle = handle;
  } catch (const std::exception& e) {
    return "Open " + identifier + " failed: " + e.what();
  }
  // Cleared before the base class starts, since an error left from before would keep GetReport
  // empty until the first good read.
  ClearError();
  return TORB_BaseSensorDevice::OpenConnection(identifier);
}

void TLabJack_Device::CloseConnection() {
  TORB_BaseSensorDevice::CloseConnection();  // the sampler no longer reads
  // Taking the handle with exchange means a second call, such as the destructor after an explicit
  // close, returns here.
  const int handle = FHandle.exchange(-1);
  if (handle < 0) return;
  try {
    if (const int result = FLibrary.Close(handle); result != 0) {
      LogError(" Close LabJack device failed: " + FLibrary.ErrorToString(result));
    }
  } catch (const std::exception& e) {
    LogError(" Close LabJack device failed: " + std::string(e.what()));
  }
}

void TLabJack_Device::GenerateData() {
  // At most the eight inputs are read, even if more channels are configured.
  const int frames = std::min(ChannelCount(), kChannels);
  std::array<int, kChannels> addresses{};
  std::array<int, kChannels> types{};
  for (int k = 0; k < kChannels; ++k) {
    // With k = 3, for example, this gives address 6, which reads AIN3.
    addresses[static_cast<size_t>(k)] = 2 * k;  // AIN0, AIN1, ... as 32-bit floats
    types[static_cast<size_t>(k)] = kTypeFloat32;
  }
  std::vector<double> values(static_cast<size_t>(frames));
  int errorAddress = -1;
  const int result = FLibrary.eReadAddresses(FHandle.load(), frames, addresses.data(),
                                             types.data(), values.data(), &errorAddress);
  if (result != 0) {
    SetError(QM_System_Err, "Reading from LabJack device failed: " +
                                FLibrary.ErrorToString(result) +
                                ", error address=" + IntToText(errorAddress));
    return;
  }
  ClearError();
  StoreSample(values);
}

TQM_Result TLabJack_Device::GetReport(std::vector<double>& values, std::string& message) {
  values.clear();
  message.clear();
  // While the last read has failed, callers get QM_No_Err with no values and no message.
  if (ErrorCode() != QM_No_Err) return QM_No_Err;
  return TORB_BaseSensorDevice::GetReport(values, message);
}

}  // namespace orb
