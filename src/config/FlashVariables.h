#pragma once
// A counter's configuration as the program holds it: the record read from
// and written to the counter, its two stored forms (the ColdFire flash block
// and the numbered values of an ESP counter's non-volatile store), and the
// small codes and texts around it. Pure data and arithmetic; the thread that
// talks to the counter is ConfigThread.
//
// Address forms: an IPv4 address is a 32-bit value with its first octet in
// the least significant byte, so that stored little-endian its octets go on
// the wire in their written order (both families). kNotSet (all bits) shows
// as an empty field.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orb {

constexpr uint32_t kNotSet = 0xFFFFFFFF;
constexpr uint16_t kNotSet16 = 0xFFFF;
constexpr uint16_t kManagementPort = 1024;

// The bits of TQM_FlashVariables::ChangedFlags.
namespace changed {
constexpr uint16_t kIPAddress = 0x0004;
constexpr uint16_t kSubnetmask = 0x0008;
constexpr uint16_t kGateway = 0x0010;
constexpr uint16_t kHardFeature = 0x0020;  // DHCP/static choice or start condition
constexpr uint16_t kCANRxID = 0x0040;
constexpr uint16_t kCANTxID = 0x0080;
constexpr uint16_t kNickName = 0x0100;
constexpr uint16_t kManagementPort = 0x0200;  // corrected while a ColdFire block was read
constexpr uint16_t kBaudRate = 0x0800;
constexpr uint16_t kPPI = 0x2000;
}  // namespace changed

// Bits of the hardware-feature word (low byte) that the configuration uses.
namespace hard_feature {
constexpr uint16_t kESPSerial = 0x0008;    // shows the "Serial" group
constexpr uint16_t kESPCAN = 0x0020;       // shows the "CAN" group
constexpr uint16_t kESPStaticIP = 0x0040;  // static address instead of DHCP
constexpr uint16_t kDeviceFlash = 0x4000;  // the device's own word: ", F"
}  // namespace hard_feature

// Bit 31 of a CAN identifier: extended format.
constexpr uint32_t kCANExtended = 0x80000000;
constexpr uint32_t kCANStandardMax = 0x7FF;
constexpr uint32_t kCANExtendedMax = 0x1FFFFFFF;

struct TQM_FlashVariables {
  bool updated = false;
  uint16_t ChangedFlags = 0;
  bool SpecialFlag = false;
  std::string NickName;  // ColdFire: nick name; ESP: host name
  uint32_t SerialNumber = kNotSet, SerialNumber_CFFormat = kNotSet;
  std::string IPAddress;
  uint32_t IPAddress_CFFormat = kNotSet, IPAddress_ESPFormat = kNotSet;
  std::string Subnetmask;
  uint32_t Subnetmask_CFFormat = kNotSet, Subnetmask_ESPFormat = kNotSet;
  std::string Gateway;
  uint32_t Gateway_CFFormat = kNotSet, Gateway_ESPFormat = kNotSet;
  uint16_t ManagementPort = kManagementPort, ManagementPort_CFFormat = kNotSet16;
  uint16_t HardFeature = kNotSet16, HardFeature_CFFormat = kNotSet16;
  uint32_t CANRxID_CFFormat = kNotSet, CANRxID = kNotSet;
  uint32_t CANTxID_CFFormat = kNotSet, CANTxID = kNotSet;
  uint32_t Password_CFFormat = kNotSet, Password = kNotSet;
  bool PasswordEnabled = false;
  uint32_t Customer = 0;
  uint32_t HardFeature32 = 0;
  uint32_t ReservedInt9 = 0;
  std::string ReservedString1;
  uint32_t PPI = 0;
  // Bytes 40..47 of the ColdFire block, written back as they were read.
  std::array<uint8_t, 8> Reserved{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

  // The cleared state before every read.
  void Clear(bool passwordEnabled);
  // The values the counter holds are the same (ChangedFlags and `updated`
  // are not compared).
  bool SameValues(const TQM_FlashVariables& other) const;
};

// ---- Address forms ----------------------------------------------------------------------
// kNotSet for an empty or invalid text.
uint32_t AddressFromText(std::string_view text);
// Empty for kNotSet.
std::string AddressText(uint32_t address);

// ---- ColdFire flash block ---------------------------------------------------------------
constexpr uint32_t kColdFireBlockAddress = 0x0007F000;
constexpr size_t kColdFireBlockSize = 76;
constexpr size_t kColdFireBlockSizeWithPassword = 80;
constexpr size_t kNickNameSize = 40;

// Parses a block of 76 or 80 bytes into `vars` (the password only from 80);
// false, and `vars` untouched, for any other length. A management port other
// than 1024 and a hardware word of 0 or above 255 (other than 0xFFFF) are
// corrected and flagged.
bool DecodeColdFireBlock(std::string_view block, TQM_FlashVariables& vars);
// 80 bytes with PasswordEnabled, else 76. Names longer than 40 are cut.
std::string EncodeColdFireBlock(const TQM_FlashVariables& vars);

// ---- ESP store --------------------------------------------------------------------------
constexpr int kESPIntegerCount = 11;  // numbers 0..10
constexpr int kESPIntegerPassword = 1;
constexpr int kESPIntegerHardFeature = 5;
constexpr int kESPIntegerPPI = 10;

// Stores integer `number` (0..10; others are ignored).
void StoreESPInteger(TQM_FlashVariables& vars, int number, uint32_t value);
// The value written for integer `number`; none for numbers the program
// never writes (serial number, password, customer).
std::optional<uint32_t> ESPIntegerToWrite(const TQM_FlashVariables& vars, int number);
// A host name read from the store ends at its first zero character.
std::string ESPStringValue(std::string_view text);

// The ESP writes of a changed record in their order: integer numbers (and
// -1 for the host name, string 0), only those whose flag is set.
std::array<int, 9> ESPWriteOrder();
bool ESPWriteFlagged(uint16_t changedFlags, int number);

// ---- Texts ------------------------------------------------------------------------------
// The "Hardware:" line; `hardFeature` 0xFFFF is "unknown". ", F" when the
// device's own word has bit 0x4000.
std::string HardwareText(uint16_t hardFeature, bool esp, uint16_t deviceHardFeature);

// Start condition of an ESP counter (bits 24..31 of HardFeature32).
constexpr int kReportModeCount = 6;
constexpr int kReportIntervalCount = 14;
std::string_view ReportModeText(int mode);          // "" outside 0..5
std::string_view ReportIntervalText(int interval);  // "" outside 0..13
struct TStartCondition {
  bool UserDefined = false;  // false: "default"
  int Mode = 1;              // "Phase average"
  int Interval = 9;          // "   1 s"
};
// 0 for the default; mode × 16 + interval, except 127 for mode 0 and interval 0.
uint8_t StartConditionByte(const TStartCondition& condition);
// The byte read back; a byte whose mode or interval is out of range is the default.
TStartCondition StartConditionOf(uint8_t byte);
uint32_t WithStartCondition(uint32_t hardFeature32, uint8_t byte);

// Pulse-per-interval output of an ESP counter.
constexpr int kPPIIntervalCount = 14;
std::string_view PPIIntervalText(int index);  // "no PPI", "   2 ms", ...
int PPIIntervalMs(int index);                 // 1, 2, 5, ... 20000; 0 outside
struct TPPISetting {
  bool UserDependent = false;
  int Interval = 0;
  uint32_t OffsetMs = 0;
};
// The offset is masked to its 15 bits, the interval to its 4.
uint32_t PackPPI(const TPPISetting& setting);
TPPISetting UnpackPPI(uint32_t ppi);

// ---- Connected users --------------------------------------------------------------------
constexpr size_t kUserBlockSize = 16;
enum class TUserSlotKind { Free, Usb, Can, Serial, Network };
struct TUserSlot {
  TUserSlotKind Kind = TUserSlotKind::Free;
  std::string Text;  // "---", "usb", "can", "serial" or the dotted address
};
// Four slots; none for a block that is not 16 bytes.
std::optional<std::array<TUserSlot, 4>> DecodeUserBlock(std::string_view block, bool esp);

// ---- Results ----------------------------------------------------------------------------
enum TConfigResult : int {
  cr_NoErr,
  cr_Error,
  cr_NotSupported,
  cr_Device_OpenError,
  cr_Device_ReadError,
  cr_Device_WriteError,
  cr_Device_Timeout,
  cr_ResetFailed,
  cr_HardwareFault,
  cr_LibraryException,
};
std::string_view ConfigResultText(TConfigResult result);

}  // namespace orb
