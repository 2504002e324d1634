// Whole-door runs of the ways a caller, a hostile host record or a planted
// file could make the door validate the wrong number, call a number of the
// caller's choosing, put raw bytes into its files or hang: each run shows
// that the door refuses, filters or ends with a clear error instead.
#include "platform/clock.h"
#include "platform/system_clock.h"
#include "rules/caller_list.h"
#include "rules/phone_index.h"
#include "support/door_checks.h"
#include "support/fake_modem.h"
#include "support/file_checks.h"
#include "support/node_fixture.h"
#include "support/run_door.h"

#include "support/fakes.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <vector>

namespace vtvr::test {
namespace {

// Runs the whole door, either locally with the keys on standard input or as a remote call over a
// fake modem, and judges it by its exit code, its screen text, the numbers dialled and the files
// it leaves. The steps keep one order: set the fixture's fields, write the node, queue the modem's
// script if there is one, run, then check. Tests with a table of cases build a new directory and
// node for each case, so that no log, index or level from one run can decide the next. The keys
// here make a full local call-back, from the menu's c to the name and password.
constexpr std::string_view kLocalValidation = "c\r3ADA CALLER\nsecret\n";

// Holds the directory and node for the tests that run the door once. The directory must stay
// declared before the node, whose initialiser asks for its path. A test makes its own changes to
// the node's fields first and then calls WriteAll, since the door reads only what is on disk.
struct DoorAttackTest : ::testing::Test {
  TestEnv t;  // for its temporary directory
  NodeFixture node{t.Dir()};

  DoorAttackTest() {
    node.UseQuickCallBacks();
    node.extraIni = std::string(kLocalExchanges);
  }

  // A caller on line 1 over the fake modem.
  void Remote(FakeModem& modem) {
    node.door.comPort = 1;
    node.door.baud = 2400;
    node.door.portSpeed = "2400";
    // Appended, so that the local exchanges set by the constructor stay in the INI. This must come
    // before WriteAll, or the door would not learn of the modem's device.
    node.extraIni += "[Node1]\r\nComDevice=" + modem.SlavePath() + "\r\n";
  }

  // The keys are copied with their length, so a NUL among them reaches the door like any other
  // byte.
  DoorRunResult Run(std::string_view keys, double limit = 60) {
    return RunDoorIn(t.Dir(), std::string(keys), {}, limit);
  }
  // No standard input is given, because the caller's keys come from the modem's script. The call
  // blocks until the door ends, so the script has to be queued beforehand, including the carrier
  // drop that finishes it.
  DoorRunResult RunRemote() { return RunDoorIn(t.Dir(), std::nullopt, {}, 90); }

  // Line n (from 1) of the door information file as it stands now.
  std::string DoorFileLine(std::size_t n) {
    // A file that is too short gives an empty string, so the comparison in the test fails with a
    // readable message instead of reading past the end.
    const std::vector<std::string> lines = node.ReadLines("VTDOORS.DAT");
    return lines.size() >= n ? lines[n - 1] : std::string();
  }
  std::string DoorFileLevel() { return DoorFileLine(15); }
};

// ---------------------------------------------------------------------------
// A NUL byte in the phone number entry.

TEST_F(DoorAttackTest, NulInThePhoneEntryNeverCutsTheNumberShort) {
  // A caller-ID file that holds some other number: a one-digit "number"
  // would be found in it.
  node.config.CallerIdFile = "CALLERID.TXT";
  node.WriteAll();
  node.WriteFile("CALLERID.TXT", "01/02 10:00 200-999-3333 SOMEONE\r\n");
  // The explicit length of 6 keeps the NUL and the two keys after it; as a plain C string the text
  // would end at "pn3". Here p opens the number entry, n rejects the number shown, and 3 with the
  // NUL is the new entry, which the y would confirm and the c would call if the door took it as
  // finished.
  const DoorRunResult run = Run(std::string("pn3\0yc", 6) + std::string(kLocalValidation));
  ASSERT_FALSE(run.timedOut);
  const std::string out = run.OutText();
  EXPECT_FALSE(Contains(out, "Your number is pre-validated.")) << out;
  EXPECT_FALSE(Contains(out, kValidatedText)) << out;
  EXPECT_EQ(DoorFileLevel(), "10");
  EXPECT_EQ(DoorFileLine(13), "200-234-5678");
  EXPECT_FALSE(node.Exists("VTVR.VAL"));
  EXPECT_FALSE(Contains(node.ReadFile("VTVR.LOG"), "Dialing: 3")) << node.ReadFile("VTVR.LOG");
}

TEST_F(DoorAttackTest, NulInThePhoneEntryNeverDialsThePartialNumber) {
  FakeModem modem(/*startOnline=*/true);
  Remote(modem);
  node.config.CallBackAttempts = 1;
  node.WriteAll();
  // Should the door dial after all, it gets BUSY and the number is on record in Dials(), so a
  // failure shows which number was called.
  modem.OnDial({"BUSY"});
  // The caller corrects the number to "200-911" and a NUL, then says the
  // number is local.
  modem.ExpectThenSend("Main Menu -", "p");
  modem.ExpectThenSend("(y/N) ", "n");
  modem.Pause(300);
  // The length of 7 includes the closing NUL. No carriage return follows, so nothing but that NUL
  // could pass for the end of the entry.
  modem.Send(std::string("200911\0", 7));
  modem.ExpectThenSend("(Y/n) ", "y", 3000);
  modem.ExpectThenSend("Main Menu -", "c", 3000);
  modem.ExpectThenSend("(y/N) ", "n", 3000);
  modem.ExpectThenSend("Abort call-back", "\r", 3000);
  modem.Pause(6000);  // the hang-up and the dial
  modem.DropCarrier(FakeModem::Drop::kNoCarrier);
  const DoorRunResult run = RunRemote();
  ASSERT_FALSE(run.timedOut);
  for (const std::string& dial : modem.Dials()) EXPECT_FALSE(Contains(dial, "911")) << dial;
  // Stricter than the loop before it, which serves to name the number in a failure: no dial of any
  // kind may have happened.
  EXPECT_TRUE(modem.Dials().empty());
  EXPECT_EQ(DoorFileLine(13), "200-234-5678");
  EXPECT_FALSE(Contains(node.ReadFile("VTVR.LST"), "911"));
}

// ---------------------------------------------------------------------------
// What grants and what refuses, for a number the caller edited.

struct NumberCase {
  const char* name;
  std::string keys;
  // Called after WriteAll, so changing a field is not enough: the function must also write the
  // file that carries it, as WriteConfig, WriteDoorFile, WriteIni or WriteUsers do.
  std::function<void(NodeFixture&)> setUp;
  std::string level;            // the door file's level afterwards
  std::string_view shown;       // a text the run must show ("" = none)
  std::string_view notShown;    // a text it must not show
};

// A grant has to rest on the number the host holds, while a refusal may come from that number or
// from the edited one. The first two cases edit towards a grant, and the last two edit away from a
// refusal.
TEST_F(DoorAttackTest, GrantsFollowTheHostsNumberAndRefusalsEitherNumber) {
  const std::string edit = "pn";  // "is this your number?" no, then the entry
  const std::vector<NumberCase> cases = {
      {"edited into a pre-validated pattern", edit + "3004441234\ryc",
       [](NodeFixture& n) { n.WriteFile("VTVR.OK", "300-444-*\r\n"); }, "10", "", "Your number is pre-validated."},
      {"edited into a number of the caller-ID file", edit + "2005550000\ry" + std::string(kLocalValidation).substr(0, 1),
       [](NodeFixture& n) {
         n.config.CallerIdFile = "CALLERID.TXT";
         n.WriteConfig();
         n.WriteFile("CALLERID.TXT", "2005550000\r\n");
       },
       "10", "", "Your number is pre-validated."},
      {"listed caller above MaxSecurity keeps the higher level", "c",
       [](NodeFixture& n) {
         // The caller starts above the 20 that a normal validation gives, so a door that simply
         // stored its own level would lower the 50 expected afterwards.
         n.door.level = 50;
         n.WriteDoorFile();
         n.extraIni += "[PreValidated]\r\n200-234-5678,SECRET,30\r\n";
         n.WriteIni();
       },
       "50", "", ""},
      {"host's number blocked, edited to another", edit + "2002349999\ry" + std::string(kLocalValidation),
       [](NodeFixture& n) { n.WriteFile("VTVR.BAD", "200-234-5678\r\n"); }, "10", "That number may not be called.",
       kValidatedText},
      {"host's number a duplicate, edited to another", edit + "2002349999\ry" + std::string(kLocalValidation),
       [](NodeFixture& n) {
         // The host's number for the caller now belongs to another user as well. Typing
         // 200-234-9999, which differs, must not get round the duplicate check.
         n.users[2].phone = "200-234-5678";  // CLEO THIRD, validated
         n.WriteUsers();
       },
       "10", kDuplicateText, kValidatedText},
  };
  for (const NumberCase& c : cases) {
    SCOPED_TRACE(c.name);
    TestEnv fresh;
    NodeFixture n(fresh.Dir());
    n.UseQuickCallBacks();
    n.extraIni = std::string(kLocalExchanges);
    n.WriteAll();
    c.setUp(n);
    const DoorRunResult run = RunDoorIn(fresh.Dir(), c.keys, {}, 60);
    ASSERT_FALSE(run.timedOut);
    const std::string out = run.OutText();
    const std::vector<std::string> lines = n.ReadLines("VTDOORS.DAT");
    // Stops the case before lines[14], the level, is read from a door file that came back too
    // short.
    ASSERT_GE(lines.size(), 15u);
    EXPECT_EQ(lines[14], c.level) << out;
    if (!c.shown.empty()) {
      EXPECT_TRUE(Contains(out, c.shown)) << out;
    }
    if (!c.notShown.empty()) {
      EXPECT_FALSE(Contains(out, c.notShown)) << out;
    }
    const std::string users = n.ReadFile("WORK/VTUSERS.DAT");
    // Puts the 16-bit level together low byte first: bytes 14 and 00 in hexadecimal give 20. The
    // casts to unsigned char keep a byte of 80 or more from being sign-extended and spoiling the
    // other half.
    const auto level = static_cast<std::int16_t>(static_cast<unsigned char>(users[315 + 114]) |
                                                 (static_cast<unsigned char>(users[315 + 115]) << 8));
    // One range serves all the cases, even the one whose door file says 50: that higher level must
    // not find its way into the user record.
    EXPECT_LE(level, 20) << "the record was never to be changed above the validated level";
    EXPECT_GE(level, 10) << "the record's level was lowered";
  }
}

// ---------------------------------------------------------------------------
// Another validated user's number in another spelling.

TEST_F(DoorAttackTest, ANumberInAnotherSpellingIsStillADuplicate) {
  // Each case sets the duplicate up for a different place of search. In the log case the other
  // user's level is only 10, so the match is left to the entry in VTVR.VAL.
  struct Case {
    const char* name;
    bool useIndex;
    bool scanLog;
    std::int16_t otherLevel;  // CLEO THIRD's level in the user file
  } cases[] = {
      {"user file", false, false, 20},
      {"index", true, false, 20},
      {"validated log", false, true, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestEnv fresh;
    NodeFixture n(fresh.Dir());
    n.UseQuickCallBacks();
    n.extraIni = std::string(kLocalExchanges);
    n.config.UseIndex = c.useIndex;
    n.config.ScanValidatedLog = c.scanLog;
    n.door.phone = "200.236.1234 x1";  // dialled as 2361234
    // Same digits, other punctuation: comparing "200-236-1234" with "200.236.1234 x1" as plain
    // text would find no match.
    n.users[2].phone = "200-236-1234";
    n.users[2].level = c.otherLevel;
    n.WriteAll();
    if (c.scanLog) {
      n.WriteFile("VTVR.VAL", "VTVR 1.4c Phone Number Log File: \r\nValidated\r\n"
                              "200-236-1234 at 10:00:00 on 01-01-00 : CLEO THIRD\r\n");
    }
    const DoorRunResult run = RunDoorIn(fresh.Dir(), std::string(kLocalValidation), {}, 60);
    ASSERT_FALSE(run.timedOut);
    const std::string out = run.OutText();
    EXPECT_TRUE(Contains(out, kDuplicateText)) << out;
    EXPECT_FALSE(Contains(out, kValidatedText)) << out;
    const std::vector<std::string> lines = n.ReadLines("VTDOORS.DAT");
    ASSERT_GE(lines.size(), 15u);
    EXPECT_EQ(lines[14], "10");
  }
}

// ---------------------------------------------------------------------------
// Two accounts with one number, validating on two nodes at once.

TEST_F(DoorAttackTest, TwoNodesValidatingOneNumberAtOnceGrantItOnce) {
  // The race is run with and without the index, since the duplicate is looked up in a different
  // place each time and both lookups must hold when two doors search at once.
  for (const bool useIndex : {true, false}) {
    SCOPED_TRACE(useIndex ? "with the index" : "scanning the user file");
    TestEnv fresh;
    NodeFixture n(fresh.Dir());
    n.UseQuickCallBacks();
    n.config.UseIndex = useIndex;
    n.config.CallBackAttempts = 1;
    // DOUG TWIN (record 4) has ADA CALLER's number.
    n.users.push_back({"DOUG TWIN", "200-234-5678", 10});
    n.WriteAll();
    FakeModem modems[2] = {FakeModem(/*startOnline=*/true), FakeModem(/*startOnline=*/true)};
    const char* names[2] = {"ADA CALLER", "DOUG TWIN"};
    // Both nodes read a single INI, so its text is gathered here while the loop adds one section
    // per modem. It replaces the INI from WriteAll once the loop is done.
    std::string ini = n.IniText() + std::string(kLocalExchanges);
    for (int i = 0; i < 2; ++i) {
      DoorFileFields door;
      door.node = i + 1;
      door.comPort = 1;
      door.baud = 2400;
      door.portSpeed = "2400";
      door.name = names[i];
      // Record numbers count from 1: the first caller is record 2, and the user added above is
      // record 4.
      door.recordNo = i == 0 ? 2 : 4;
      n.WriteFile("NODE" + std::to_string(i + 1) + "/VTDOORS.DAT", DoorFileText(door));
      ini += "[Node" + std::to_string(i + 1) + "]\r\nComDevice=" + modems[i].SlavePath() + "\r\n";
      FakeModem& m = modems[i];
      m.OnDial({"CONNECT 2400"});
      m.ExpectThenSend("Main Menu -", "c");
      m.ExpectThenSend("Abort call-back", "\r");
      m.AwaitCallBack();
      // Sending an empty text just waits for the prompt, so that the pause and the name come after
      // it.
      m.ExpectThenSend("Reconnecting...", "");
      m.Pause(300);
      m.Send(std::string(names[i]) + "\r");
      m.ExpectThenSend("Password: ", "SECRET\r");
      m.Pause(3000);
      m.DropCarrier(FakeModem::Drop::kCloseLine);
    }
    n.WriteFile("VTVR.INI", ini);
    std::future<DoorRunResult> runs[2];
    for (int i = 0; i < 2; ++i) {
      DoorRunOptions o;
      o.cwd = fresh.Dir();
      // The value follows -D directly, as in "-DNODE1", and names the directory of that node's
      // door file. Both doors run in the same working directory, so they compete for one user
      // file, one validated log and one index.
      o.args = {"-DNODE" + std::to_string(i + 1)};
      o.timeLimitSeconds = 90;
      // The options are captured by copy, because o goes out of scope at the end of this pass
      // while the door is still running.
      runs[i] = std::async(std::launch::async, [o] { return RunDoor(o); });
    }
    int validated = 0, refused = 0;
    for (int i = 0; i < 2; ++i) {
      const DoorRunResult run = runs[i].get();
      ASSERT_FALSE(run.timedOut);
      const std::string out = run.OutText();
      const std::vector<std::string> lines = n.ReadLines("NODE" + std::to_string(i + 1) + "/VTDOORS.DAT");
      ASSERT_GE(lines.size(), 15u);
      // Either node may win, so each run is sorted by what it showed, and its door file must
      // agree: 20 for the one granted, 10 for the one refused. The totals after the loop then
      // demand exactly one of each.
      if (Contains(out, kValidatedText)) {
        ++validated;
        EXPECT_EQ(lines[14], "20");
      } else {
        ++refused;
        EXPECT_TRUE(Contains(out, kDuplicateText)) << out;
        EXPECT_EQ(lines[14], "10");
      }
    }
    EXPECT_EQ(validated, 1);
    EXPECT_EQ(refused, 1);
    const std::string val = n.ReadFile("VTVR.VAL");
    std::size_t lines = 0;
    // Counts the entries for this number by searching again from one character past the last hit.
    // Two doors that both granted would leave two.
    for (std::size_t p = val.find("200-234-5678 at "); p != std::string::npos; p = val.find("200-234-5678 at ", p + 1)) {
      ++lines;
    }
    EXPECT_EQ(lines, 1u) << val;
    if (useIndex) {
      const std::string idx = n.ReadFile("VTVR.IDX");
      int entries = 0;
      // Steps through whole entries only; the bound keeps DecodeIndexEntry from reading past the
      // end of the data.
      for (std::size_t i = 0; i + kIndexEntrySize <= idx.size(); i += kIndexEntrySize) {
        if (DecodeIndexEntry(reinterpret_cast<const unsigned char*>(idx.data() + i)) == "200-234-5678") ++entries;
      }
      EXPECT_EQ(entries, 1);
    }
  }
}

// ---------------------------------------------------------------------------
// Control bytes from the host's door file.

TEST_F(DoorAttackTest, ControlBytesFromTheDoorFileNeverReachALogListOrIndex) {
  struct Case {
    const char* name;
    std::string city, phone, userName;
    std::string keys;
    std::string_view preValidated;  // VTVR.OK
  } cases[] = {
      // A number still (its ten digits a line that may be dialled), with a
      // CR, an ESC and a BEL among them in its 14 characters.
      {"long-distance call-back", "River\x1b[2J\x07ton\rFAKE", "300555\r0100\x1b]\x07", "ADA CALLER",
       std::string(kLocalValidation), ""},
      {"pre-validated caller", "Riverton", "200-234-5678\x1b[5m", "ADA\x1b[5m\x07 CALLER", "c",
       "200-234-5678*\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestEnv fresh;
    NodeFixture n(fresh.Dir());
    n.UseQuickCallBacks();
    n.extraIni = std::string(kLocalExchanges);
    n.config.LdValidation = true;
    n.config.LdLog = true;
    n.config.UseIndex = true;
    n.door.city = c.city;
    n.door.phone = c.phone;
    n.door.name = c.userName;
    // The user record gets the same name as the door file, control bytes included, so the two host
    // files agree on who the caller is.
    n.users[1].name = c.userName;
    n.WriteAll();
    if (!c.preValidated.empty()) n.WriteFile("VTVR.OK", c.preValidated);
    // Taken once all the set-up files are in place, so that what differs afterwards comes from the
    // run.
    const DirSnapshot before = Snapshot(fresh.Dir());
    const DoorRunResult run = RunDoorIn(fresh.Dir(), c.keys, {}, 60);
    ASSERT_FALSE(run.timedOut);
    const std::string out = run.OutText();
    // These must hold before the search below means anything: if the caller had not been
    // validated, the files would be free of control bytes merely because nothing had been written
    // to them.
    ASSERT_TRUE(Contains(out, kValidatedText)) << out;
    ASSERT_TRUE(n.Exists("VTVR.VAL"));
    ASSERT_TRUE(n.Exists("VTVR.IDX"));
    EXPECT_EQ(Joined(CheckNodeFiles(fresh.Dir(), before, {1})), "");
    // The door file and the user file are left out of the list, since the test itself put such
    // bytes into them.
    for (const char* name : {"VTVR.VAL", "VTVR.LOG", "VTVR.LD", "VTVR.IDX", "WORK/HEYSYSOP.LOG"}) {
      const std::string bytes = n.ReadFile(name);
      EXPECT_EQ(bytes.find('\x1b'), std::string::npos) << name;
      EXPECT_EQ(bytes.find('\x07'), std::string::npos) << name;
    }
  }
}

// ---------------------------------------------------------------------------
// What the caller types is echoed to the node's own modem.

TEST_F(DoorAttackTest, TypedEscapesAndModemCommandsNeverReachTheNodesModem) {
  FakeModem modem(/*startOnline=*/true);
  Remote(modem);
  node.config.SkipTerminal = false;
  node.WriteAll();
  // A terminal title sequence, then a name.
  modem.ExpectThenSend("Main Menu -", "t");
  modem.ExpectThenSend("Selection", "o");
  modem.ExpectThenSend("What terminal program are you using? ", "\x1b]0;pwned\x07Tamix\r");
  // The Hayes escape with its guard times, then a dial command.
  modem.ExpectThenSend("Main Menu -", "t");
  modem.ExpectThenSend("Selection", "o");
  // Waits for the prompt without sending, so that silence comes before the three plus signs, and
  // the pause after them gives the closing guard time. Echoed with the same timing, they would put
  // the node's own modem into command mode, where it would obey the ATDT that follows.
  modem.ExpectThenSend("What terminal program are you using? ", "");
  modem.Pause(1200);
  modem.Send("+++");
  modem.Pause(1500);
  modem.Send("ATDT19005551234\r");
  modem.Pause(1500);
  modem.DropCarrier(FakeModem::Drop::kNoCarrier);
  const DoorRunResult run = RunRemote();
  ASSERT_FALSE(run.timedOut);
  EXPECT_EQ(modem.Escapes(), 0);
  // The message after << is evaluated only when the check fails, so front() is not called on an
  // empty list.
  EXPECT_TRUE(modem.Dials().empty()) << modem.Dials().front();
  // Shows that the name without its title sequence did reach the screen. Otherwise the checks for
  // missing text would also pass if the door had never displayed the entry.
  bool named = false;
  for (const std::string& line : modem.Transcript()) {
    EXPECT_FALSE(Contains(line, "pwned")) << line;
    EXPECT_FALSE(Contains(line, "+++")) << line;
    named = named || Contains(line, "Terminal Program: Tamix");
  }
  EXPECT_TRUE(named) << Joined(modem.Transcript());
}

// ---------------------------------------------------------------------------
// What the caller's side sends right after the call-back.

TEST_F(DoorAttackTest, CapturedDataCannotEndOrShiftTheCaptureFile) {
  FakeModem modem(/*startOnline=*/true);
  Remote(modem);
  node.config.CaptureIncoming = true;
  node.WriteAll();
  modem.OnDial({"CONNECT 2400"});
  modem.ExpectThenSend("Main Menu -", "c");
  modem.ExpectThenSend("Abort call-back", "\r");
  modem.AwaitCallBack();
  // Sent as soon as the call is up, before any log-in, which is the data the capture file takes.
  modem.Send("abc\x1axyz\r");  // a Ctrl-Z inside a line
  modem.Pause(100);
  modem.Send("\x1b[31mnext\r\n");
  modem.Pause(2500);
  modem.DropCarrier(FakeModem::Drop::kNoCarrier);
  const DoorRunResult run = RunRemote();
  ASSERT_FALSE(run.timedOut);
  const std::string rct = node.ReadFile("VTVR.RCT");
  // The 62 characters are three lines of 40, 10 and 12, line ends included. Ctrl-Z, which old DOS
  // programs take as the end of a text file, is stored as ^Z and ESC as ^[, and the bare CR after
  // the first line becomes CR LF.
  EXPECT_EQ(rct.substr(0, 62),
            "Incoming data from phone: 200-234-5678\r\n"
            "abc^Zxyz\r\n"
            "^[[31mnext\r\n")
      << rct;
  EXPECT_EQ(Joined(CheckTextLog(rct)), "") << rct;
}

// ---------------------------------------------------------------------------
// Links planted where the door writes its temporary files.

TEST_F(DoorAttackTest, ALinkAtATemporaryNameIsNeverWrittenThrough) {
  struct Case {
    const char* name;
    const char* temporary;
    const char* target;  // the file the temporary becomes
    bool useIndex;
  } cases[] = {
      {"door file write-back", "VTDOORS.DAT.$$$", "VTDOORS.DAT", false},
      {"index build", "VTIX1.$$$", "VTVR.IDX", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestEnv fresh;
    NodeFixture n(fresh.Dir());
    n.UseQuickCallBacks();
    n.config.UseIndex = c.useIndex;
    n.WriteAll();
    n.WriteFile("VICTIM.TXT", "precious\n");
    // The link is in place before the door starts, so opening the temporary name in the ordinary
    // way would follow it and overwrite the other file.
    ASSERT_EQ(::symlink(n.Path("VICTIM.TXT").c_str(), n.Path(c.temporary).c_str()), 0);
    const DoorRunResult run = RunDoorIn(fresh.Dir(), "qy", {}, 30);
    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitCode, 0) << run.OutText();
    EXPECT_EQ(n.ReadFile("VICTIM.TXT"), "precious\n");
    struct stat st {};
    // lstat looks at the name itself. With stat, a link renamed onto the target would be followed
    // and would pass for a regular file.
    ASSERT_EQ(::lstat(n.Path(c.target).c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode)) << c.target << " is not a regular file";
    EXPECT_FALSE(n.Exists(c.temporary));
  }
}

// ---------------------------------------------------------------------------
// Something other than a file in place of one of the door's files.

TEST_F(DoorAttackTest, APipeOrDeviceInPlaceOfAFileEndsTheDoorWithAClearError) {
  constexpr std::string_view kRefused = "not a regular file";
  struct Case {
    const char* name;    // the file replaced
    const char* device;  // a device to link it to; nullptr = a FIFO
    std::string keys;
    std::string_view shown;  // what the run ends with ("" = a normal end)
  } cases[] = {
      {"VTVR.DAT", nullptr, "qy", kRefused},
      {"VTVR.INI", nullptr, "qy", "VTVR.INI file missing."},
      {"VTDOORS.DAT", nullptr, "qy", NodeFixture::kBadDoorText},
      {"VTVR.LST", "/dev/zero", "qy", kRefused},
      {"VTVR.OK", nullptr, "c", kRefused},
      {"CBOPEN.ASC", nullptr, "qy", ""},  // a display file: shown as missing
      {"VTVR.1", nullptr, "qy", kRefused},
      // Links to /dev/full in place of the logs: ReliabilityTest.DevFull...
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestEnv fresh;
    NodeFixture n(fresh.Dir());
    n.UseQuickCallBacks();
    n.extraIni = std::string(kLocalExchanges);
    n.WriteAll();
    // The name has to be free first, as symlink and mkfifo both fail when it already exists.
    n.Remove(c.name);
    if (c.device != nullptr) {
      ASSERT_EQ(::symlink(c.device, n.Path(c.name).c_str()), 0);
    } else {
      ASSERT_EQ(::mkfifo(n.Path(c.name).c_str(), 0644), 0);
    }
    const DirSnapshot before = Snapshot(fresh.Dir());
    // A hang is the expected sign of failure here: opening a FIFO for reading blocks while nobody
    // writes to it, and /dev/zero never comes to an end. The short limit turns either into a
    // time-out.
    const DoorRunResult run = RunDoorIn(fresh.Dir(), c.keys, {}, 15);
    ASSERT_FALSE(run.timedOut) << "the door hung";
    const std::string out = run.OutText();
    if (c.shown.empty()) {
      EXPECT_EQ(run.exitCode, 0) << out;
    } else {
      EXPECT_NE(run.exitCode, 0) << out;
      EXPECT_TRUE(Contains(out, c.shown)) << out;
      // Only this general refusal has to name the file; the INI and the door file are reported
      // with texts of their own.
      if (c.shown == kRefused) {
        EXPECT_TRUE(Contains(out, std::filesystem::path(c.name).filename().string())) << out;
      }
    }
    std::error_code ec;
    // Both tests are needed: is_fifo follows a link and finds a character device behind the one to
    // /dev/zero, so that case passes through is_symlink. With the error code a missing name gives
    // false instead of an exception.
    EXPECT_TRUE(std::filesystem::is_fifo(n.Path(c.name), ec) || std::filesystem::is_symlink(n.Path(c.name), ec))
        << "the special file was replaced";
    EXPECT_EQ(Joined(CheckNodeFiles(fresh.Dir(), before, {1})), "");
  }
}

}  // namespace
}  // namespace vtvr::test
