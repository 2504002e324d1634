#include "console/caller_line.h"

#include "config/ini_file.h"
#include "shared/command_line.h"
#include "shared/session_context.h"
#include "support/fakes.h"

#include <gtest/gtest.h>

#include <string>

namespace vtvr {
namespace {

using Handle = SerialPortFactory::Handle;
using Kind = CallerLineKind;
using Setting = CallerLineSetting;

// Blanks are dropped around the value but not inside it, so "std io" is invalid. "socket" is
// invalid too: a socket is reached by -TCP or DOOR32.SYS, not by this key.
TEST(CallerLineTest, TheSettingIsSerialOrStdio) {
  EXPECT_EQ(ParseCallerLineSetting(""), Setting::kSerial);
  EXPECT_EQ(ParseCallerLineSetting(" Serial "), Setting::kSerial);
  EXPECT_EQ(ParseCallerLineSetting("stdio"), Setting::kStdio);
  EXPECT_EQ(ParseCallerLineSetting("STDIO"), Setting::kStdio);
  EXPECT_EQ(ParseCallerLineSetting("socket"), Setting::kInvalid);
  EXPECT_EQ(ParseCallerLineSetting("std io"), Setting::kInvalid);
}

// Sets the speed alone; the kind, comm type and handle keep their defaults, so these cases turn on
// the setting, -TCP and the speed.
HostDoorInfo DoorSys(std::int32_t baud) {
  HostDoorInfo door;
  door.BaudRate = baud;
  return door;
}

// As the packages write DOOR32.SYS (the research notes of each are in
// tests/support/drop_files.cpp): Synchronet gives a socket door its socket
// (2, handle) and a standard I/O door 0 and -1; Mystic on Unix writes 2 with
// handle 0, which is standard input; ENiGMA½ 2 with -1; WWIV 0 on Linux.
HostDoorInfo Door32(std::int32_t commType, std::int64_t handle, std::int32_t baud) {
  HostDoorInfo door;
  door.Kind = DoorFileKind::kDoor32;
  door.CommType = commType;
  door.CommHandle = handle;
  // Comm type 0 forces the speed to 0 whatever was passed, so such a caller looks local by speed:
  // the setting alone then decides between kStdio and kLocal.
  door.BaudRate = commType == 0 ? 0 : baud;
  return door;
}

TEST(CallerLineTest, ThePlanFollowsTcpThenADoor32LineThenTheSetting) {
  // The handle column states what the descriptor is taken to be, whatever its number. In rows with
  // a problem the kind, handleUsed and note columns are fillers that are not compared. The last
  // row passes 1 << 33 as a socket: cut to 32 bits it would become 0, a valid descriptor, so the
  // range has to be checked before the value is narrowed to int.
  struct Case {
    const char* what;
    Setting setting;
    int tcp;
    HostDoorInfo door;
    Handle handle;
    Kind kind;
    int handleUsed;
    bool problem;
    bool note;
  } cases[] = {
      {"serial, as always", Setting::kSerial, 0, DoorSys(2400), Handle::kNone, Kind::kSerial, -1, false, false},
      {"serial at speed 0: the local keyboard", Setting::kSerial, 0, DoorSys(0), Handle::kNone, Kind::kLocal, -1,
       false, false},
      {"stdio at speed 0 is still a caller", Setting::kStdio, 0, DoorSys(0), Handle::kNone, Kind::kStdio, -1, false,
       false},
      {"stdio with a speed", Setting::kStdio, 0, DoorSys(57600), Handle::kNone, Kind::kStdio, -1, false, false},
      {"-TCP over everything", Setting::kStdio, 2000, Door32(2, 7, 38400), Handle::kSocket, Kind::kSocket, -1, false,
       false},
      {"-TCP without a port", Setting::kSerial, -1, DoorSys(0), Handle::kNone, Kind::kLocal, -1, true, false},
      {"a bad setting", Setting::kInvalid, 0, DoorSys(2400), Handle::kNone, Kind::kLocal, -1, true, false},
      {"Synchronet socket door", Setting::kSerial, 0, Door32(2, 7, 38400), Handle::kSocket, Kind::kSocket, 7, false,
       false},
      {"Synchronet stdio door", Setting::kStdio, 0, Door32(0, -1, 0), Handle::kNone, Kind::kStdio, -1, false, false},
      {"WWIV: comm type 0 under serial stays local", Setting::kSerial, 0, Door32(0, -1, 0), Handle::kNone,
       Kind::kLocal, -1, false, false},
      {"Mystic on Unix: handle 0 is no socket", Setting::kStdio, 0, Door32(2, 0, 38400), Handle::kTerminal,
       Kind::kStdio, -1, false, true},
      {"ENiGMA: handle -1", Setting::kStdio, 0, Door32(2, -1, 115200), Handle::kNone, Kind::kStdio, -1, false, true},
      {"telnet with no socket under serial", Setting::kSerial, 0, Door32(2, -1, 115200), Handle::kNone, Kind::kLocal,
       -1, true, false},
      {"a socket handle that is a pipe", Setting::kSerial, 0, Door32(2, 5, 38400), Handle::kOther, Kind::kLocal, -1,
       true, false},
      {"comm type 1 with its serial line", Setting::kSerial, 0, Door32(1, 4, 2400), Handle::kTerminal, Kind::kSerial,
       4, false, false},
      {"comm type 1 under stdio: standard I/O all the same", Setting::kStdio, 0, Door32(1, 4, 2400),
       Handle::kTerminal, Kind::kStdio, -1, false, true},
      {"comm type 1 naming a pseudo-terminal or standard I/O", Setting::kSerial, 0, Door32(1, 0, 2400),
       Handle::kOwnTerminal, Kind::kLocal, -1, true, false},
      {"comm type 1 with no line: the port", Setting::kSerial, 0, Door32(1, -1, 2400), Handle::kNone, Kind::kSerial,
       -1, false, true},
      {"a handle past a descriptor's range", Setting::kSerial, 0, Door32(2, std::int64_t{1} << 33, 2400),
       Handle::kSocket, Kind::kLocal, -1, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const CallerLinePlan plan = PlanCallerLine(c.setting, c.tcp, c.door, c.handle);
    EXPECT_EQ(plan.problem.empty(), !c.problem) << plan.problem;
    // A plan with a problem opens no line, so its other fields carry no promise.
    if (c.problem) continue;
    EXPECT_EQ(plan.kind, c.kind);
    EXPECT_EQ(plan.handle, c.handleUsed);
    // A socket plan has either a handle or a port. Door32(2, 7, 38400) alone gives handle 7 and
    // port 0; with -TCP 2000 the same door gives handle -1 and port 2000. Other kinds leave the
    // port at 0.
    EXPECT_EQ(plan.tcpPort, c.kind == Kind::kSocket && c.handleUsed < 0 ? c.tcp : 0);
    EXPECT_EQ(plan.note.empty(), !c.note) << plan.note;
  }
}

// Where the node says the caller is: package x drop file x what standard
// input is. Every package writes a COM port for a telnet caller (Synchronet
// "COM1:" on DOOR.SYS line 1, src/sbbs3/xtrn_sec.cpp xtrndat; WWIV "COM1"
// with its modem flag) while the caller is on standard I/O; a getty on a
// modem port hands the door a real serial line on standard input.
TEST(CallerLineTest, ThePortOfAPackagesDropFileIsNeverOpenedForACallerOnStandardIo) {
  using In = SerialPortFactory::StandardInput;
  struct Case {
    const char* what;
    const char* callerLine;
    const char* package;
    bool ownFile;    // VTDOORS.DAT
    bool namesPort;  // line 1 names a COM port, at a speed
    bool comDevice;
    In input;
    Setting setting;
    bool reason;
  } cases[] = {
      {"VTDOORS.DAT on a serial line, whatever stdin is", "", "", true, true, false, In::kPseudoTerminal,
       Setting::kSerial, false},
      {"DOOR.SYS COM1: on a pseudo-terminal", "", "", false, true, false, In::kPseudoTerminal, Setting::kStdio,
       true},
      {"DOOR.SYS COM1 on pipes", "", "", false, true, false, In::kPipe, Setting::kStdio, true},
      {"DOOR.SYS COM1 on a socket", "", "", false, true, false, In::kSocket, Setting::kStdio, true},
      {"DOOR.SYS under a getty on a modem port", "", "", false, true, false, In::kSerialTerminal,
       Setting::kSerial, false},
      {"DOOR.SYS with stdin a file", "", "", false, true, false, In::kOther, Setting::kSerial, false},
      {"DOOR.SYS COM0: (local)", "", "", false, false, false, In::kPseudoTerminal, Setting::kSerial, false},
      {"ComDevice names the port", "", "", false, true, true, In::kPseudoTerminal, Setting::kSerial, false},
      {"CallerLine=serial insists", "serial", "", false, true, false, In::kPseudoTerminal, Setting::kSerial,
       false},
      {"CallerLine=stdio", "stdio", "", true, true, false, In::kSerialTerminal, Setting::kStdio, false},
      {"BbsPackage=synchronet", "", "synchronet", false, true, true, In::kSerialTerminal, Setting::kStdio, true},
      {"BbsPackage=WWIV, any case", "", " WWIV ", false, true, false, In::kOther, Setting::kStdio, true},
      {"BbsPackage=mystic", "", "mystic", false, true, false, In::kOther, Setting::kStdio, true},
      {"BbsPackage=enigma", "", "enigma", false, true, false, In::kOther, Setting::kStdio, true},
      {"BbsPackage=talisman", "", "talisman", false, true, false, In::kOther, Setting::kStdio, true},
      {"CallerLine overrides BbsPackage", "serial", "synchronet", false, true, false, In::kOther,
       Setting::kSerial, false},
      {"an unknown package", "", "pcboard", false, true, false, In::kPseudoTerminal, Setting::kInvalid, false},
      {"an unknown CallerLine", "modem", "", false, true, false, In::kPseudoTerminal, Setting::kInvalid, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CallerLineFacts facts;
    facts.callerLine = c.callerLine;
    facts.bbsPackage = c.package;
    facts.ownDoorFile = c.ownFile;
    facts.namesSerialPort = c.namesPort;
    facts.comDeviceSet = c.comDevice;
    facts.standardInput = c.input;
    const CallerLineChoice choice = ChooseCallerLine(facts);
    EXPECT_EQ(choice.setting, c.setting);
    EXPECT_EQ(!choice.reason.empty(), c.reason) << choice.reason;
    EXPECT_EQ(!choice.problem.empty(), c.setting == Setting::kInvalid) << choice.problem;
  }
}

// From the session: the drop file's name and line 1, the node's keys and
// what the factory says standard input is.
TEST(CallerLineTest, TheSessionPlanTakesStandardIoForAPackagesDropFileOnAPseudoTerminal) {
  struct Case {
    const char* file;
    const char* node;
    Kind kind;
  } cases[] = {
      {"/bbs/node1/DOOR.SYS", "", Kind::kStdio},
      {"/bbs/node1/door.sys", "ComDevice=/dev/ttyS0\r\n", Kind::kSerial},
      {"/srv/vtvr/VTDOORS.DAT", "", Kind::kSerial},
      {"/srv/vtvr/vtmain.dat", "", Kind::kSerial},
      {"/bbs/node1/DOOR.SYS", "BbsPackage=bogus\r\n", Kind::kLocal},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + c.node);
    TestEnv t;
    t.WriteFile("VTVR.INI", std::string("[Node1]\r\n") + c.node);
    SessionContext ctx{t.env()};
    ctx.ini = IniFile::Load(t.env().fs, t.screen, "VTVR.INI", IniFile::kDoorFlags);
    ASSERT_TRUE(ctx.ini);
    ctx.door.DoorFilePath = c.file;
    ctx.door.BaudRate = 38400;
    t.serial.standardInput = SerialPortFactory::StandardInput::kPseudoTerminal;
    const CallerLinePlan plan = PlanCallerLine(ctx);
    EXPECT_EQ(plan.kind, c.kind);
    EXPECT_EQ(plan.problem.empty(), c.kind != Kind::kLocal) << plan.problem;
    if (c.kind == Kind::kStdio) {
      EXPECT_NE(plan.note.find("pseudo-terminal"), std::string::npos) << plan.note;
    }
  }
}

// Talisman names its own telnet socket in DOOR32.SYS (comm type 2) and
// leaves it open in the door while it pumps that socket to the door's
// pseudo-terminal itself (Door.cpp Door::createDropfiles, runExternal): the
// door stays on standard I/O. Other packages' sockets are the caller's line.
TEST(CallerLineTest, TalismansOwnSocketIsNeverTheCallersLine) {
  for (const char* package : {"talisman", "synchronet"}) {
    SCOPED_TRACE(package);
    TestEnv t;
    t.WriteFile("VTVR.INI", std::string("[Node1]\r\nBbsPackage=") + package + "\r\n");
    SessionContext ctx{t.env()};
    ctx.ini = IniFile::Load(t.env().fs, t.screen, "VTVR.INI", IniFile::kDoorFlags);
    ASSERT_TRUE(ctx.ini);
    ctx.door = Door32(2, 4, 38400);
    t.serial.handleKind = Handle::kSocket;
    const CallerLinePlan plan = PlanCallerLine(ctx);
    const bool talisman = std::string(package) == "talisman";
    EXPECT_EQ(plan.kind, talisman ? Kind::kStdio : Kind::kSocket);
    EXPECT_EQ(plan.handle, talisman ? -1 : 4);
    EXPECT_EQ(plan.note.find("not taken") != std::string::npos, talisman) << plan.note;
  }
}

// Before the console is open the local screen is held: a run that ends there
// shows it, unless the node's caller is on standard I/O.
TEST(CallerLineTest, ARunEndingEarlyShowsTheHeldScreenUnlessTheCallerIsOnIt) {
  // The empty string leaves the key out of the section, which must act like "serial".
  for (const char* setting : {"", "CallerLine=serial\r\n", "CallerLine=stdio\r\n"}) {
    SCOPED_TRACE(setting);
    TestEnv t;
    t.WriteFile("VTVR.INI", std::string("[Node1]\r\n") + setting);
    SessionContext ctx{t.env()};
    ctx.ini = IniFile::Load(t.env().fs, t.screen, "VTVR.INI", IniFile::kDoorFlags);
    // Without an INI the setting counts as serial, and the first two cases could pass without
    // their section being read.
    ASSERT_TRUE(ctx.ini);
    // The hold has to come first, as at the start of a run: settling decides what becomes of
    // output held until then.
    t.terminal.Hold();
    SettleLocalTerminal(ctx);
    const bool stdio = std::string(setting).find("stdio") != std::string::npos;
    EXPECT_EQ(t.terminal.state, stdio ? FakeLocalTerminal::State::kDetached : FakeLocalTerminal::State::kReleased);
  }
}

}  // namespace
}  // namespace vtvr
