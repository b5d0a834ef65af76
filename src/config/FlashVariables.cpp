/*
 * Converts a counter's configuration record between the form the program holds and its stored
 * forms, and maps small codes to values and texts. DecodeColdFireBlock reads the fixed-offset
 * flash block into every paired field at once, keeping the plain value, its byte-swapped _CFFormat
 * copy and, for addresses, the text form in step. EncodeColdFireBlock goes the other way from the
 * address texts and plain values only. StoreESPInteger and ESPIntegerToWrite map ESP store numbers
 * to fields. The functions share no state; the tables below are indexed directly by code.
 */
#include "config/FlashVariables.h"

#include "protocol/ByteOrder.h"
#include "protocol/QM_TextUtils.h"

namespace orb {
namespace {

// Byte offsets inside the ColdFire block. The nick name fills bytes 0..39, and the password at 76
// exists only in the 80-byte form, so every other field fits in 76 bytes.
constexpr size_t kReservedOffset = 40;
constexpr size_t kSerialOffset = 48;
constexpr size_t kIPOffset = 52;
constexpr size_t kSubnetOffset = 56;
constexpr size_t kGatewayOffset = 60;
constexpr size_t kPortOffset = 64;
constexpr size_t kHardFeatureOffset = 66;
constexpr size_t kCANRxOffset = 68;
constexpr size_t kCANTxOffset = 72;
constexpr size_t kPasswordOffset = 76;

// Unchecked pointer into the block. Callers keep offset plus field width within the block's size;
// DecodeColdFireBlock does this through its length check.
const uint8_t* Bytes(std::string_view block, size_t offset) {
  return reinterpret_cast<const uint8_t*>(block.data()) + offset;
}

// One address value goes unchanged into both the CF and the ESP form, and into the text through
// AddressText, so kNotSet gives an empty field.
void SetAddress(std::string& text, uint32_t& cfForm, uint32_t& espForm, uint32_t value) {
  cfForm = value;
  espForm = value;
  text = AddressText(value);
}

constexpr std::string_view kReportModes[kReportModeCount] = {
    "Phase", "Phase average", "Frequency", "Frequency averge", "Phase difference",
    "Phase average difference"};
constexpr std::string_view kReportIntervals[kReportIntervalCount] = {
    "   1 ms", "   2 ms", "   5 ms", "  10 ms", "  20 ms", "  50 ms", "100 ms",
    "200 ms",  "500 ms",  "   1 s",  "   2 s",  "   5 s",  " 10 s",   " 20 s"};
constexpr std::string_view kPPIIntervals[kPPIIntervalCount] = {
    "no PPI", "   2 ms", "   5 ms", "  10 ms", "  20 ms", "  50 ms", "100 ms",
    "200 ms", "500 ms",  "   1 s",  "   2 s",  "   5 s",  " 10 s",   " 20 s"};
// Parallel to kPPIIntervals entry by entry, so one index gives both the text and the milliseconds.
constexpr int kPPIIntervalMs[kPPIIntervalCount] = {1,   2,    5,    10,   20,    50,   100,
                                                   200, 500, 1000, 2000, 5000, 10000, 20000};

}  // namespace

// Assigning a default-constructed record resets every field (kNotSet values, empty texts, Reserved
// all 0xFF, ChangedFlags 0); only PasswordEnabled is carried over.
void TQM_FlashVariables::Clear(bool passwordEnabled) {
  *this = TQM_FlashVariables();
  PasswordEnabled = passwordEnabled;
}

// Addresses are compared as their texts, exactly as they stand. ManagementPort, Reserved,
// PasswordEnabled, SpecialFlag and the _CFFormat/_ESPFormat copies are also left out, besides the
// two the header names.
bool TQM_FlashVariables::SameValues(const TQM_FlashVariables& other) const {
  return NickName == other.NickName && SerialNumber == other.SerialNumber &&
         IPAddress == other.IPAddress && Subnetmask == other.Subnetmask &&
         Gateway == other.Gateway && HardFeature == other.HardFeature &&
         CANRxID == other.CANRxID && CANTxID == other.CANTxID && Password == other.Password &&
         Customer == other.Customer && HardFeature32 == other.HardFeature32 &&
         ReservedInt9 == other.ReservedInt9 && ReservedString1 == other.ReservedString1 &&
         PPI == other.PPI;
}

uint32_t AddressFromText(std::string_view text) {
  // Control characters are trimmed first. Any text IPv4FromText rejects, the empty one included,
  // becomes kNotSet, so an empty field is encoded as all ones.
  const auto value = IPv4FromText(TrimControl(text));
  return value ? *value : kNotSet;
}

std::string AddressText(uint32_t address) {
  return address == kNotSet ? std::string() : IPv4ToTextReversed(address);
}

bool DecodeColdFireBlock(std::string_view block, TQM_FlashVariables& vars) {
  // The length is checked before anything is written, so a rejected block leaves `vars` as it was.
  if (block.size() != kColdFireBlockSize && block.size() != kColdFireBlockSizeWithPassword) {
    return false;
  }
  vars.NickName.clear();
  for (size_t i = 0; i < kNickNameSize; ++i) {
    const auto c = static_cast<uint8_t>(block[i]);
    // 0x00 or 0xFF ends the name, so erased flash reads as an empty or shorter name. A full
    // 40-byte name has no terminator and is read to its end.
    if (c == 0x00 || c == 0xFF) break;
    vars.NickName += static_cast<char>(c);
  }
  for (size_t i = 0; i < vars.Reserved.size(); ++i) {
    vars.Reserved[i] = static_cast<uint8_t>(block[kReservedOffset + i]);
  }
  // Serial, port, hardware word, CAN identifiers and password are read big-endian, the addresses
  // little-endian; each _CFFormat copy is the same value byte-swapped.
  vars.SerialNumber = LoadBE32(Bytes(block, kSerialOffset));
  vars.SerialNumber_CFFormat = SwapBytes32(vars.SerialNumber);
  SetAddress(vars.IPAddress, vars.IPAddress_CFFormat, vars.IPAddress_ESPFormat,
             LoadLE<uint32_t>(Bytes(block, kIPOffset)));
  SetAddress(vars.Subnetmask, vars.Subnetmask_CFFormat, vars.Subnetmask_ESPFormat,
             LoadLE<uint32_t>(Bytes(block, kSubnetOffset)));
  SetAddress(vars.Gateway, vars.Gateway_CFFormat, vars.Gateway_ESPFormat,
             LoadLE<uint32_t>(Bytes(block, kGatewayOffset)));

  vars.ManagementPort = LoadBE16(Bytes(block, kPortOffset));
  // Any stored port other than 1024 is replaced and flagged, so the next write puts 1024 back.
  if (vars.ManagementPort != kManagementPort) {
    vars.ManagementPort = kManagementPort;
    vars.ChangedFlags |= changed::kManagementPort;
  }
  vars.ManagementPort_CFFormat = SwapBytes16(vars.ManagementPort);

  vars.HardFeature = LoadBE16(Bytes(block, kHardFeatureOffset));
  // Example: 0 becomes 0xFFFF and is flagged; 256 (0x0100) likewise; 0xFFFF stays as it is; 1..255
  // are kept.
  if (vars.HardFeature != kNotSet16 && (vars.HardFeature == 0 || vars.HardFeature > 255)) {
    vars.HardFeature = kNotSet16;
    vars.ChangedFlags |= changed::kHardFeature;
  }
  vars.HardFeature_CFFormat = SwapBytes16(vars.HardFeature);

  vars.CANRxID = LoadBE32(Bytes(block, kCANRxOffset));
  vars.CANRxID_CFFormat = SwapBytes32(vars.CANRxID);
  vars.CANTxID = LoadBE32(Bytes(block, kCANTxOffset));
  vars.CANTxID_CFFormat = SwapBytes32(vars.CANTxID);
  // A 76-byte block has no password field, so Password is left at kNotSet.
  if (block.size() == kColdFireBlockSizeWithPassword) {
    vars.Password = LoadBE32(Bytes(block, kPasswordOffset));
  } else {
    vars.Password = kNotSet;
  }
  vars.Password_CFFormat = SwapBytes32(vars.Password);
  return true;
}

std::string EncodeColdFireBlock(const TQM_FlashVariables& vars) {
  const size_t size = vars.PasswordEnabled ? kColdFireBlockSizeWithPassword : kColdFireBlockSize;
  // Filling with 0xFF first leaves unused bytes in their erased value, including the name's tail
  // after its terminator.
  std::string block(size, '\xFF');
  auto* bytes = reinterpret_cast<uint8_t*>(block.data());
  const size_t nameLength = std::min(vars.NickName.size(), kNickNameSize);
  for (size_t i = 0; i < nameLength; ++i) block[i] = vars.NickName[i];
  // Example: "ab" gives 'a', 'b', 0x00, then 0xFF. An empty name writes no terminator, and
  // decoding stops at the leading 0xFF anyway. A name of 40 or more characters is cut to 40 and
  // has none.
  if (nameLength > 0 && nameLength < kNickNameSize) block[nameLength] = '\0';
  for (size_t i = 0; i < vars.Reserved.size(); ++i) bytes[kReservedOffset + i] = vars.Reserved[i];
  StoreBE32(bytes + kSerialOffset, vars.SerialNumber);
  StoreLE<uint32_t>(bytes + kIPOffset, AddressFromText(vars.IPAddress));
  StoreLE<uint32_t>(bytes + kSubnetOffset, AddressFromText(vars.Subnetmask));
  StoreLE<uint32_t>(bytes + kGatewayOffset, AddressFromText(vars.Gateway));
  // The port is always written as kManagementPort, whatever vars.ManagementPort holds.
  StoreBE16(bytes + kPortOffset, kManagementPort);
  StoreBE16(bytes + kHardFeatureOffset, vars.HardFeature);
  StoreBE32(bytes + kCANRxOffset, vars.CANRxID);
  StoreBE32(bytes + kCANTxOffset, vars.CANTxID);
  // Without PasswordEnabled the block is 76 bytes and has no room for the password.
  if (vars.PasswordEnabled) StoreBE32(bytes + kPasswordOffset, vars.Password);
  return block;
}

void StoreESPInteger(TQM_FlashVariables& vars, int number, uint32_t value) {
  // Numbers outside 0..10 fall to the default and change nothing. Numbers 8, 9 and 10 have no
  // _CFFormat copy.
  switch (number) {
    case 0:
      vars.SerialNumber = value;
      vars.SerialNumber_CFFormat = SwapBytes32(value);
      break;
    case 1:
      vars.Password = value;
      vars.Password_CFFormat = SwapBytes32(value);
      break;
    case 2:
      SetAddress(vars.IPAddress, vars.IPAddress_CFFormat, vars.IPAddress_ESPFormat, value);
      break;
    case 3:
      SetAddress(vars.Subnetmask, vars.Subnetmask_CFFormat, vars.Subnetmask_ESPFormat, value);
      break;
    case 4:
      SetAddress(vars.Gateway, vars.Gateway_CFFormat, vars.Gateway_ESPFormat, value);
      break;
    case 5:
      vars.HardFeature32 = value;
      // The low 16 bits become HardFeature; the full word is kept in HardFeature32. Example:
      // 0x12340041 gives HardFeature 0x0041.
      vars.HardFeature = static_cast<uint16_t>(value & 0xFFFF);
      vars.HardFeature_CFFormat = SwapBytes16(vars.HardFeature);
      break;
    case 6:
      vars.CANTxID = value;
      vars.CANTxID_CFFormat = SwapBytes32(value);
      break;
    case 7:
      vars.CANRxID = value;
      vars.CANRxID_CFFormat = SwapBytes32(value);
      break;
    case 8:
      vars.Customer = value;
      break;
    case 9:
      vars.ReservedInt9 = value;
      break;
    case 10:
      vars.PPI = value;
      break;
    default:
      break;
  }
}

std::optional<uint32_t> ESPIntegerToWrite(const TQM_FlashVariables& vars, int number) {
  // Serial number (0), password (1), customer (8) and any unknown number give nullopt. Addresses
  // come from the text fields, so the edited texts are what gets written.
  switch (number) {
    case 2:
      return AddressFromText(vars.IPAddress);
    case 3:
      return AddressFromText(vars.Subnetmask);
    case 4:
      return AddressFromText(vars.Gateway);
    case 5:
      return vars.HardFeature32;
    case 6:
      return vars.CANTxID;
    case 7:
      return vars.CANRxID;
    case 9:
      return vars.ReservedInt9;
    case 10:
      return vars.PPI;
    default:
      return std::nullopt;
  }
}

std::string ESPStringValue(std::string_view text) {
  // Cut at the first NUL character; a text without one is kept whole. Example: "host\0xx" gives
  // "host".
  return std::string(text.substr(0, text.find('\0')));
}

// The host name (-1) comes last, after all integers.
std::array<int, 9> ESPWriteOrder() { return {2, 3, 4, 5, 6, 7, 9, 10, -1}; }

bool ESPWriteFlagged(uint16_t changedFlags, int number) {
  switch (number) {
    case 2:
      return (changedFlags & changed::kIPAddress) != 0;
    case 3:
      return (changedFlags & changed::kSubnetmask) != 0;
    case 4:
      return (changedFlags & changed::kGateway) != 0;
    case 5:
      return (changedFlags & changed::kHardFeature) != 0;
    case 6:
      return (changedFlags & changed::kCANTxID) != 0;
    case 7:
      return (changedFlags & changed::kCANRxID) != 0;
    case 9:
      // Integer 9 is written when the kBaudRate bit is set; -1, the host name, when kNickName is
      // set.
      return (changedFlags & changed::kBaudRate) != 0;
    case 10:
      return (changedFlags & changed::kPPI) != 0;
    case -1:
      return (changedFlags & changed::kNickName) != 0;
    default:
      return false;
  }
}

std::string HardwareText(uint16_t hardFeature, bool esp, uint16_t deviceHardFeature) {
  if (hardFeature == kNotSet16) return "unknown";
  // Only the low byte picks the feature text. The ", F" suffix depends on the device's separate
  // word, not on `hardFeature`.
  const int low = hardFeature & 0xFF;
  std::string text = esp ? EspFeatureText(low) : ColdfireFeatureText(low);
  if ((deviceHardFeature & hard_feature::kDeviceFlash) != 0) text += ", F";
  return text;
}

std::string_view ReportModeText(int mode) {
  return mode >= 0 && mode < kReportModeCount ? kReportModes[mode] : std::string_view();
}

std::string_view ReportIntervalText(int interval) {
  return interval >= 0 && interval < kReportIntervalCount ? kReportIntervals[interval]
                                                          : std::string_view();
}

uint8_t StartConditionByte(const TStartCondition& condition) {
  if (!condition.UserDefined) return 0;
  // A plain mode 0 / interval 0 would pack to 0, which means "default", so 127 stands for it
  // instead. 127 is mode 7 and interval 15, which no valid pair produces. Example: mode 1,
  // interval 9 gives 0x19 (25).
  if (condition.Mode == 0 && condition.Interval == 0) return 127;
  return static_cast<uint8_t>(((condition.Mode & 0x0F) << 4) | (condition.Interval & 0x0F));
}

TStartCondition StartConditionOf(uint8_t byte) {
  // Example: 0x19 gives {true, 1, 9}. 0x6F has mode 6 ≥ 6 and falls back to the default, which has
  // UserDefined false.
  if (byte == 0) return {};
  if (byte == 127) return {true, 0, 0};
  const int mode = byte >> 4;
  const int interval = byte & 0x0F;
  if (mode >= kReportModeCount || interval >= kReportIntervalCount) return {};
  return {true, mode, interval};
}

uint32_t WithStartCondition(uint32_t hardFeature32, uint8_t byte) {
  // Only the top byte is replaced. Example: 0x12340041 with byte 0x19 gives 0x19340041.
  return (hardFeature32 & 0x00FFFFFF) | (uint32_t{byte} << 24);
}

std::string_view PPIIntervalText(int index) {
  return index >= 0 && index < kPPIIntervalCount ? kPPIIntervals[index] : std::string_view();
}

int PPIIntervalMs(int index) {
  return index >= 0 && index < kPPIIntervalCount ? kPPIIntervalMs[index] : 0;
}

uint32_t PackPPI(const TPPISetting& setting) {
  // Bits 0..14 hold the offset, bit 15 the user-dependent flag and bits 16..19 the interval.
  // Example: {true, 3, 100} gives 100 | 0x8000 | 0x30000 = 0x38064.
  return (setting.OffsetMs & 0x7FFF) | (setting.UserDependent ? 0x8000u : 0u) |
         ((static_cast<uint32_t>(setting.Interval) & 0x0F) << 16);
}

TPPISetting UnpackPPI(uint32_t ppi) {
  // Values are listed in TPPISetting's member order: UserDependent, Interval, OffsetMs.
  return {(ppi & 0x8000) != 0, static_cast<int>((ppi >> 16) & 0x0F), ppi & 0x7FFF};
}

std::optional<std::array<TUserSlot, 4>> DecodeUserBlock(std::string_view block, bool esp) {
  if (block.size() != kUserBlockSize) return std::nullopt;
  std::array<TUserSlot, 4> slots;
  for (size_t i = 0; i < slots.size(); ++i) {
    const uint8_t* bytes = Bytes(block, i * 4);
    // ESP counters send each 4-byte slot little-endian, ColdFire counters big-endian. Codes 0, 2,
    // 3 and 4 are fixed kinds.
    const uint32_t value = esp ? LoadLE<uint32_t>(bytes) : LoadBE32(bytes);
    TUserSlot& slot = slots[i];
    switch (value) {
      case 0:
        slot = {TUserSlotKind::Free, "---"};
        break;
      case 2:
        slot = {TUserSlotKind::Usb, "usb"};
        break;
      case 3:
        slot = {TUserSlotKind::Can, "can"};
        break;
      case 4:
        slot = {TUserSlotKind::Serial, "serial"};
        break;
      default:
        // Any other value, 1 included, is shown as an address built from the slot's raw bytes in
        // block order, so byte order does not affect the text.
        slot = {TUserSlotKind::Network, IPv4FromBytes(block.substr(i * 4, 4))};
        break;
    }
  }
  return slots;
}

std::string_view ConfigResultText(TConfigResult result) {
  switch (result) {
    case cr_NoErr:
      return "NoErr";
    case cr_Error:
      return "Error";
    case cr_NotSupported:
      return "NotSupported";
    case cr_Device_OpenError:
      return "OpenError";
    case cr_Device_ReadError:
      return "ReadError";
    case cr_Device_WriteError:
      return "WriteError";
    case cr_Device_Timeout:
      return "Timeout";
    case cr_ResetFailed:
      return "ResetFailed";
    case cr_HardwareFault:
      return "HardwareFault";
    case cr_LibraryException:
      return "LibraryException";
  }
  // Reached only for a value outside the enumerators.
  return "Error";
}

}  // namespace orb
