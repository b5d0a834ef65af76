#pragma once
// Who is at the other end of a device's link: peer type, serial number,
// user ids, hardware features, firmware and FPGA versions, and the users
// connected to the counter. Learned on the report thread; what the command
// gate reads from the main thread is atomic.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/Clock.h"
#include "protocol/QM_CommonTypes.h"

namespace orb {

class TQM_BaseDevice;

class TDeviceIdentity {
 public:
  static constexpr uint32_t kUnknownSerial = 0xFFFFFFFF;

  // `device` gives the device type and link kind.
  TDeviceIdentity(const TQM_BaseDevice& device, IClock& clock, int logId);

  TQM_PeerType PeerType() const { return FPeerType.load(); }
  // Only file devices learn their peer type from the data; others keep the
  // one found when connecting (a transport sets it with InitPeerType).
  void SetPeerType(TQM_PeerType peer);
  void InitPeerType(TQM_PeerType peer) { FPeerType = peer; }
  uint32_t SerialNumberValue() const { return FSerialNumberValue.load(); }
  bool SerialNumberRead() const { return FSerialNumberRead.load(); }
  // A new flash read starts without it; the read that fetched it sets it.
  void SetSerialNumberRead(bool read) { FSerialNumberRead = read; }
  void SetSerialNumberValue(uint32_t serial);
  uint8_t UserID() const { return FUserID; }
  void SetUserID(uint8_t id) { FUserID = id; }
  uint8_t CFUserID() const { return FCFUserID; }
  void SetCFUserID(uint8_t id);
  uint16_t HardFeature() const { return FHardFeature.load(); }
  void SetHardFeature(uint16_t feature);
  uint32_t HardFeature32() const { return FHardFeature32.load(); }
  void SetHardFeature32(uint32_t feature);
  // Set: the scrambler and flag field of ESP measurement headers come from
  // the block's flags.
  uint8_t FlagVersion() const { return FFlagVersion.load(); }
  void SetFlagVersion(uint8_t version) { FFlagVersion = version; }
  int FirmwareVersionNumber() const { return FFirmwareVersionNumber.load(); }
  void SetFirmwareVersionNumber(int number);
  int FirmwareVersionMajor() const { return FFirmwareVersionMajor; }
  int FirmwareVersionMinor() const { return FFirmwareVersionMinor; }
  void SetESPFirmwareVersion(int major, int minor);
  TQM_FPGAType FPGAtype() const { return FFPGAtype; }
  const std::string& FPGAVersion() const { return FFPGAVersion; }
  // "YYMMDD.CC"; sets the FPGA type from the date, the peer and the firmware.
  void SetFFPGAVersion(std::string_view text);
  // A new record with serial number, peer type and hard features; nothing
  // while the serial number is unknown.
  std::unique_ptr<TQM_DeviceInfo> GetDeviceInfo() const;

  // Four 4-byte entries; any other length clears the text (logged).
  void SetUserConnected(std::string_view entries);
  const std::string& UserConnected() const { return FUserConnected; }
  // "  1: ---  2: usb (me)  3: 192.168.1.4 ..." for the complete entries
  // present (at most four); " (me)" marks this device's own link kind or an
  // address that occurs in `serverAddresses`.
  std::string ConvertConnectedUsersBinToAnsi(std::string_view entries,
                                             std::string_view serverAddresses) const;

 private:
  void Log(std::string_view text) const;
  // Connected-user entry value in the peer's byte order.
  uint32_t EntryValue(const uint8_t* entry) const;

  const TQM_BaseDevice& FDevice;
  IClock& FClock;
  const int FLogId;
  std::atomic<TQM_PeerType> FPeerType{ptUnknown};
  std::atomic<uint32_t> FSerialNumberValue{kUnknownSerial};
  std::atomic<bool> FSerialNumberRead{false};
  uint8_t FUserID = 255;
  uint8_t FCFUserID = 255;
  std::atomic<uint16_t> FHardFeature{0};
  std::atomic<uint32_t> FHardFeature32{0};
  std::atomic<uint8_t> FFlagVersion{0};
  std::atomic<int> FFirmwareVersionNumber{0};
  int FFirmwareVersionMajor = -1;
  int FFirmwareVersionMinor = -1;
  TQM_FPGAType FFPGAtype = ft_unknown;
  std::string FFPGAVersion;
  std::string FUserConnected;
};

}  // namespace orb
