/*
 * Tests the configuration form for the ESP and ColdFire counter families. GroupsFor decides which
 * option groups a family and firmware offer. DisplayForm turns stored flash variables into form
 * text, and MarksOf flags the fields whose text differs from the stored values. CollectForm checks
 * the marked fields and returns new variables, changed flags, errors and the first faulty field.
 * ReopenPartsOf derives the connection parts a change affects, and RebuildOpenString rewrites an
 * open string with them. Collect feeds CollectForm the marks that MarksOf computes.
 */
#include "config/ConfigForm.h"

#include <gtest/gtest.h>

namespace orb {
namespace {

// An ESP counter with serial, CAN, a static address, start condition and PPI.
TQM_FlashVariables EspRecord() {
  TQM_FlashVariables vars;
  vars.Clear(false);
  vars.updated = true;
  vars.NickName = "orc-lab";
  vars.SerialNumber = 0x2001;
  // ESP settings are kept in numbered integer slots; slots 2 to 4 hold the IP address, subnet mask
  // and gateway as address integers.
  StoreESPInteger(vars, 2, AddressFromText("10.0.0.5"));
  StoreESPInteger(vars, 3, AddressFromText("255.255.255.0"));
  StoreESPInteger(vars, 4, AddressFromText("10.0.0.1"));
  StoreESPInteger(vars, 5, 0x00000069);
  StoreESPInteger(vars, 6, 0x101);
  StoreESPInteger(vars, 7, 0x102);
  vars.ReservedInt9 = 1152;
  // User dependence is off and the interval is 4; the PPI test overwrites both.
  vars.PPI = PackPPI({false, 4, 10});
  return vars;
}

TQM_FlashVariables ColdFireRecord() {
  TQM_FlashVariables vars;
  vars.Clear(false);
  vars.updated = true;
  vars.NickName = "bench";
  vars.SerialNumber = 0x1001;
  vars.IPAddress = "10.0.0.5";
  vars.Subnetmask = "255.255.255.0";
  vars.Gateway = "10.0.0.1";
  vars.HardFeature = 1;
  vars.CANRxID = 0x123;
  vars.CANTxID = 0x80000124;
  return vars;
}

// The firmware value passed matches the one this ESP record stores in slot 5.
const TConfigGroups kEsp = GroupsFor(true, 117, 0x0069);
const TConfigGroups kColdFire = GroupsFor(false, 50, 1);

TCollected Collect(const TConfigForm& form, const TQM_FlashVariables& stored, const TConfigGroups& groups) {
  return CollectForm(form, stored, groups, MarksOf(form, stored, groups));
}

TEST(ConfigForm, GroupsPerFamilyAndFirmware) {
  // ColdFire gets only the CAN group. ESP firmware 108 gets none, 109 already has the start
  // condition, and 113 still lacks PPI.
  EXPECT_TRUE(kColdFire.CAN);
  EXPECT_FALSE(kColdFire.Serial || kColdFire.PPI || kColdFire.StartCondition);
  EXPECT_TRUE(kEsp.CAN && kEsp.Serial && kEsp.StartCondition && kEsp.PPI);
  const TConfigGroups old = GroupsFor(true, 108, 0x0001);
  EXPECT_FALSE(old.CAN || old.Serial || old.StartCondition || old.PPI);
  EXPECT_TRUE(GroupsFor(true, 109, 1).StartCondition);
  EXPECT_FALSE(GroupsFor(true, 113, 1).PPI);
}

TEST(ConfigForm, DisplayCorrectionsComeOutMarked) {
  // A zero ReservedInt9 and a 13-character nick name are corrected on display to 115200 baud and
  // the name QM-ORC2. These are the only two marked fields.
  TQM_FlashVariables vars = EspRecord();
  vars.ReservedInt9 = 0;
  vars.NickName = "a0123456789ab";
  const TConfigForm form = DisplayForm(vars, kEsp);
  EXPECT_EQ(form.BaudRate, "115200");
  EXPECT_EQ(form.Name, "QM-ORC2");
  const TConfigMarks marks = MarksOf(form, vars, kEsp);
  EXPECT_TRUE(marks[cf_BaudRate]);
  EXPECT_TRUE(marks[cf_Name]);
  EXPECT_EQ(marks.count(), 2u);
  // Saving it writes 1152 and the default host name.
  const TCollected collected = CollectForm(form, vars, kEsp, marks);
  ASSERT_TRUE(collected.Ok()) << collected.ErrorText();
  EXPECT_EQ(collected.Vars.ReservedInt9, 1152u);
  EXPECT_EQ(collected.Vars.NickName, "QM-ORC2");
  // Exactly the two bits of the corrected fields are set.
  EXPECT_EQ(collected.Vars.ChangedFlags, changed::kBaudRate | changed::kNickName);
}

TEST(ConfigForm, UnchangedFormIsAlreadySet) {
  // For both families, a form displayed from a record and collected unchanged reports AlreadySet,
  // meaning there is nothing to write.
  for (const bool esp : {false, true}) {
    const TQM_FlashVariables vars = esp ? EspRecord() : ColdFireRecord();
    const TConfigGroups& groups = esp ? kEsp : kColdFire;
    const TCollected collected = Collect(DisplayForm(vars, groups), vars, groups);
    EXPECT_TRUE(collected.Ok()) << collected.ErrorText();
    EXPECT_TRUE(collected.AlreadySet);
  }
  // Typed back to the stored value: marked, but the same values.
  const TQM_FlashVariables vars = ColdFireRecord();
  TConfigForm form = DisplayForm(vars, kColdFire);
  TConfigMarks marks;
  marks[cf_Name] = true;
  // A mark on its own does not count as a change when the text converts back to the stored value.
  EXPECT_TRUE(CollectForm(form, vars, kColdFire, marks).AlreadySet);
}

TEST(ConfigForm, StartConditionUserDefinedPhaseOneMs) {
  const TQM_FlashVariables vars = EspRecord();
  TConfigForm form = DisplayForm(vars, kEsp);
  // A user-defined start with mode 0 and interval 0 is stored as 127 in the top byte of
  // HardFeature32, with only the hard-feature flag set. Displaying that record again must
  // reproduce the choice with no marks.
  form.Start = {true, 0, 0};
  const TCollected collected = Collect(form, vars, kEsp);
  ASSERT_TRUE(collected.Ok());
  EXPECT_EQ(collected.Vars.HardFeature32 >> 24, 127u);
  EXPECT_EQ(collected.Vars.ChangedFlags, changed::kHardFeature);
  // Reading 127 shows the same choice, unmarked.
  const TConfigForm shown = DisplayForm(collected.Vars, kEsp);
  EXPECT_TRUE(shown.Start.UserDefined);
  EXPECT_EQ(shown.Start.Mode, 0);
  EXPECT_EQ(shown.Start.Interval, 0);
  EXPECT_TRUE(MarksOf(shown, collected.Vars, kEsp).none());
}

TEST(ConfigForm, PPIOffsetChecks) {
  struct TCase {
    int interval;
    std::string offset;
    std::string error;  // empty: accepted
  };
  // Offset 15 passes at interval 4 but 20 does not. At interval 0 only 0 is allowed, and 19999 is
  // too large at interval 13. A negative value, text or an empty field each give their own
  // message.
  const TCase cases[] = {
      {4, "15", ""},
      {4, "20", "PPI offset too large"},
      {0, "0", ""},
      {0, "1", "PPI offset too large"},
      {13, "19999", "PPI offset too large"},
      {4, "-5", "Invalid input PPI offset: -5"},
      {4, "x", "Invalid input PPI offset: x"},
      {4, "", "Missing input PPI offset"},
  };
  const TQM_FlashVariables vars = EspRecord();
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.offset + "@" + std::to_string(c.interval));
    TConfigForm form = DisplayForm(vars, kEsp);
    form.PPIInterval = c.interval;
    form.PPIOffset = c.offset;
    form.PPIUserDependent = true;
    const TCollected collected = Collect(form, vars, kEsp);
    EXPECT_EQ(collected.ErrorText(), c.error);
    if (c.error.empty()) {
      EXPECT_EQ(UnpackPPI(collected.Vars.PPI).Interval, c.interval);
      EXPECT_TRUE(UnpackPPI(collected.Vars.PPI).UserDependent);
    } else {
      // The offset field is reported as first faulty, so it is the one that receives focus.
      EXPECT_EQ(collected.FirstFaulty, cf_PPIOffset);
      EXPECT_EQ(collected.Vars.PPI, vars.PPI);  // nothing corrupt is packed
    }
  }
}

TEST(ConfigForm, InputErrorsAreJoinedWithFirstFieldFocused) {
  const TQM_FlashVariables vars = ColdFireRecord();
  TConfigForm form = DisplayForm(vars, kColdFire);
  form.Subnetmask = "";
  form.Gateway = "10.0.300.1";
  form.CANRxID = "";
  const TCollected collected = Collect(form, vars, kColdFire);
  // Errors appear in field order, joined by ", ", and FirstFaulty is the field of the first error.
  EXPECT_EQ(collected.ErrorText(),
            "Missing input Subnetmask, Invalid input Standard gateway: 10.0.300.1, Missing input CAN Receive ID");
  EXPECT_EQ(collected.FirstFaulty, cf_Subnetmask);
}

TEST(ConfigForm, CANIdentifierLimits) {
  struct TCase {
    std::string text;
    bool extended;
    bool ok;
    uint32_t value;
  };
  // A standard identifier ends at 7FF and an extended one at 1FFFFFFF. The extended value is
  // stored with bit 31 set as well, like the record's 0x80000124. Nine digits or a non-hex
  // character are rejected.
  const TCase cases[] = {
      {"7FF", false, true, 0x7FF},          {"800", false, false, 0},
      {"1FFFFFFF", true, true, 0x9FFFFFFF}, {"20000000", true, false, 0},
      {"123456789", true, false, 0},        {"12G", false, false, 0},
  };
  const TQM_FlashVariables vars = ColdFireRecord();
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.text);
    TConfigForm form = DisplayForm(vars, kColdFire);
    form.CANTxID = c.text;
    form.CANTxExtended = c.extended;
    const TCollected collected = Collect(form, vars, kColdFire);
    EXPECT_EQ(collected.Ok(), c.ok) << collected.ErrorText();
    if (c.ok) {
      EXPECT_EQ(collected.Vars.CANTxID, c.value);
    } else {
      EXPECT_EQ(collected.ErrorText(), "Invalid input CAN Transmit ID: " + c.text);
    }
  }
}

TEST(ConfigForm, NameAndBaudChecks) {
  const TQM_FlashVariables esp = EspRecord();
  TConfigForm form = DisplayForm(esp, kEsp);
  form.Name = "";
  form.BaudRate = "9650";
  // ESP requires a host name and an accepted baud rate, and a name containing a space is rejected.
  EXPECT_EQ(Collect(form, esp, kEsp).ErrorText(), "Missing input Host name, Invalid input Baud rate: 9650");
  form.Name = "bad name";
  form.BaudRate = "";
  EXPECT_EQ(Collect(form, esp, kEsp).ErrorText(), "Invalid input Host name: bad name, Missing input Baud rate");

  const TQM_FlashVariables cf = ColdFireRecord();
  TConfigForm cfForm = DisplayForm(cf, kColdFire);
  cfForm.Name = "";
  // ColdFire accepts an empty name, but flags it with EmptyName.
  const TCollected collected = Collect(cfForm, cf, kColdFire);
  EXPECT_TRUE(collected.Ok());
  EXPECT_TRUE(collected.EmptyName);
}

TEST(ConfigForm, DhcpAddressesAreNotRequired) {
  TQM_FlashVariables vars = EspRecord();
  // Slot 2 is cleared so the DHCP form has no IP address; switching to static then requires one.
  StoreESPInteger(vars, 5, 0x00000029);  // DHCP
  StoreESPInteger(vars, 2, kNotSet);
  TConfigForm form = DisplayForm(vars, kEsp);
  EXPECT_FALSE(form.StaticIP);
  EXPECT_TRUE(Collect(form, vars, kEsp).Ok());
  form.StaticIP = true;
  const TCollected toStatic = Collect(form, vars, kEsp);
  EXPECT_EQ(toStatic.ErrorText(), "Missing input IP address");
}

TEST(ConfigForm, ReopenPartsFollowTheChange) {
  const TQM_FlashVariables esp = EspRecord();  // static
  TConfigForm form = DisplayForm(esp, kEsp);
  form.IPAddress = "10.0.0.7";
  // Changing a static address yields only NewIP.
  TReopenParts parts = ReopenPartsOf(Collect(form, esp, kEsp).Vars, esp, kEsp);
  EXPECT_EQ(parts.NewIP, "10.0.0.7");
  EXPECT_EQ(parts.NewHost, "");

  form = DisplayForm(esp, kEsp);
  form.StaticIP = false;
  form.Name = "orc-new";
  // Switching to DHCP with a new name yields that name as both NewHost and NewUSB, and no NewIP.
  parts = ReopenPartsOf(Collect(form, esp, kEsp).Vars, esp, kEsp);
  EXPECT_EQ(parts.NewHost, "orc-new");
  EXPECT_EQ(parts.NewIP, "");
  EXPECT_EQ(parts.NewUSB, "orc-new");

  form = DisplayForm(esp, kEsp);
  form.BaudRate = "9600";
  parts = ReopenPartsOf(Collect(form, esp, kEsp).Vars, esp, kEsp);
  // Changing only the baud rate yields NewBaud.
  EXPECT_EQ(parts.NewBaud, "9600");
}

TEST(ConfigForm, OpenStringsRebuiltByTheirGrammar) {
  TReopenParts ip;
  ip.NewIP = "10.0.0.7";
  TReopenParts host;
  host.NewHost = "orc-new";
  TReopenParts baud;
  baud.NewBaud = "9600";
  TReopenParts usb;
  usb.NewUSB = "newnick";
  struct TCase {
    std::string old;
    int type;
    const TReopenParts* parts;
    std::string rebuilt;
  };
  // In network strings the prefix, port and options stay, and a new IP replaces a HOST:/ name
  // outright. A new host gains the HOST:/ prefix, and a baud change leaves the string as it is.
  // Serial strings replace or append ":baud". USB strings change only the nick name after the
  // underscore of the ORC2:/ form. Device paths and the demo are returned unchanged.
  const TCase cases[] = {
      {"HOST:/name:9999", ctNetwork, &ip, "10.0.0.7:9999"},
      {"ORC2:/10.0.0.5:9999", ctNetwork, &ip, "ORC2:/10.0.0.7:9999"},
      {"ORC2:/10.0.0.5:9999 USERID=2 ReportStruct", ctNetwork, &host,
       "ORC2:/HOST:/orc-new:9999 USERID=2 ReportStruct"},
      {"10.0.0.5", ctNetwork, &host, "HOST:/orc-new"},
      {"10.0.0.5:9999", ctNetwork, &baud, "10.0.0.5:9999"},
      {"/dev/ttyS0:115200 USERID=1", ctSerial, &baud, "/dev/ttyS0:9600 USERID=1"},
      {"/dev/ttyS0", ctSerial, &baud, "/dev/ttyS0:9600"},
      {"ORC2:/1A2B_oldnick", ctUSB, &usb, "ORC2:/1A2B_newnick"},
      {"/dev/ttyACM0", ctUSB, &usb, "/dev/ttyACM0"},
      {"DemoData", ctDemoNone, &ip, "DemoData"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.old);
    EXPECT_EQ(RebuildOpenString(c.old, c.type, *c.parts), c.rebuilt);
  }
  // NetworkAddressOf strips the prefix, the HOST:/ marker, the port and the options, leaving the
  // bare name.
  EXPECT_EQ(NetworkAddressOf("ORC2:/HOST:/orc:9999 USERID=3"), "orc");
}

}  // namespace
}  // namespace orb
