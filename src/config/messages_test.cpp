#include "config/messages.h"

#include "config/ini_file.h"
#include "console/door_console.h"
#include "platform/posix_file_system.h"
#include "shared/session_context.h"
#include "support/fakes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace vtvr {
namespace {

// Indexed by the number of a ReasonCode, so slot 0 is a filler and the order has to follow the
// enum. A code added there needs an entry here, and the loops that stop at 28 need their bound
// raised.
const char* const kReasonKeys[29] = {
    "",        "HighSec",  "BadSec",  "NotEnou",   "TimeLock", "BadNum",  "Dupl",   "LDOff",
    "LDTimeL", "AllowDup", "UserQ",   "AttemptsF", "PhoneInc", "PhoneCh", "PreVal", "HangUpLD",
    "ValidTo", "ScanVal",  "ScanDup", "InProg",    "FullDup",  "NoLD",    "NoQual", "AccessC",
    "Recon",   "NoSuc",    "WrongPh", "BadExch",   "CallerID"};

// U+25A0 in UTF-8, the square that CP437 holds at 0xFE.
const std::string kNotice = "\xE2\x96\xA0 ";  // the sysop-only mark as the screen records it

// One caller, one console and one fake machine for each test. The door values set here are what
// the expected texts below are built from: %F gives Jane, %L gives 10.
class MessagesTest : public ::testing::Test {
 protected:
  // The door fields are filled in before the console is opened, because Open is handed ctx.door.
  void SetUp() override {
    t.keyboard.SetEndless(true);
    ctx.door.BaudRate = 2400;
    ctx.door.UserName = "Jane Q Caller";
    ctx.door.PhoneNumber = "555-123-4567";
    ctx.door.SecurityLevel = 10;
    ctx.door.HostVersion = 0x20;  // no "Node" heading in the trace file
    ctx.config.ProgramDir = "PROG\\";
    ctx.console = std::make_unique<DoorConsole>(ctx);
    EXPECT_TRUE(ctx.console->Open(0, 1, ctx.door));
    // Drops what opening the console sent, so that the first Caller() of a test holds only that
    // test's output.
    t.port().TakeOutput();
    t.MakeDir("PROG");
  }
  // Can be called again within a test to replace the whole INI file. The ASSERT leaves only this
  // helper when loading fails; the test itself runs on with a null ctx.ini.
  void Ini(const std::string& text) {
    t.WriteFile("VTVR.INI", text);
    ctx.ini = IniFile::Load(t.env().fs, t.screen, "VTVR.INI", IniFile::kDoorFlags);
    ASSERT_NE(ctx.ini, nullptr);
  }
  // Empties the port's output as it reads, so a second call gives just what was sent since the
  // first.
  std::string Caller() { return t.port().TakeOutput(); }
  // The whole trace so far, or an empty text while no file has been made. To see what one step
  // added, note the size before it and cut there.
  std::string Trace() { return t.FileExists("VTVR.1") ? t.ReadFile("VTVR.1") : std::string(); }
  // Local text gathers over the test until ClearLines is called, so a notice from an earlier step
  // is still found.
  std::string Local() { return t.screen.Text(); }

  TestEnv t;
  // Has to stay below t: members are built in the order they are declared, and this one needs
  // t.env().
  SessionContext ctx{t.env()};
};

// The sample VTVR.INI that the package installs and vtvrcfg init writes
// answers every key the door asks for, so a new node shows no "Missing INI
// option" notice, and each of its lines fits the screen of Review VTVR.INI.
TEST(SampleIniTest, AnswersEveryKeyTheDoorAsksFor) {
  TestEnv t;
  std::string sample;
  {
    // The real file is read from the source tree by a file system of its own; the copy written
    // below is what IniFile::Load gets to see.
    PosixFileSystem source(VTVR_SOURCE_DIR);
    ASSERT_EQ(ReadWholeFile(source, "sample/VTVR.INI", sample), 0);
  }
  t.WriteFile("VTVR.INI", sample);
  auto ini = IniFile::Load(t.env().fs, t.screen, "VTVR.INI", IniFile::kDoorFlags);
  ASSERT_NE(ini, nullptr);
  std::vector<std::pair<std::string, std::string>> wanted;
  // An outcome needs a text only in the sections its sets use. Code 9, AllowDup, is logged but not
  // shown, so it is wanted in [LogFile] alone; code 17, ScanVal, is shown but not logged, so only
  // in [Messages].
  for (int code = 1; code <= 28; ++code) {
    if (IsShownReason(static_cast<ReasonCode>(code))) wanted.emplace_back("Messages", kReasonKeys[code]);
    if (IsLoggedReason(static_cast<ReasonCode>(code))) wanted.emplace_back("LogFile", kReasonKeys[code]);
  }
  for (const char* key : {"CallAny", "AskLD", "MinLDAcce", "AbortDisc", "LDInfo", "Dialing", "Aborted",
                          "HangUpMes", "AskAccess", "HangUpLoc", "NoTerm", "ModemNumb", "MaxAttemp", "ReallyQ",
                          "NewPhone", "AskName", "AskBirth"}) {
    wanted.emplace_back("Messages", key);
  }
  for (const char* key : {"ExchangeL", "TerminalS", "Reconnect", "UserName", "BadName", "BadPass", "WrongPass",
                          "BadBDate", "WrongBDat", "BadAccess", "OnLineC", "SysopUtil"}) {
    wanted.emplace_back("LogFile", key);
  }
  for (const char* key : {"KeyTime", "OutOfT", "BadPh", "CarrierL", "BadComm", "NoSetu", "NoDoorF", "BadDoorF",
                          "NoUserF"}) {
    wanted.emplace_back("Errors", key);
  }
  for (const auto& [section, key] : wanted) {
    // A key that is there with an empty text fails as well: the sample has to say something for
    // each of these.
    EXPECT_FALSE(ini->ReadString(section, key).empty()) << "[" << section << "] " << key;
  }
  EXPECT_FALSE(ini->ReadString("Node1", "InitString").empty());
  std::string line;
  // This section is read line by line and not by key, so finding a first line is enough.
  EXPECT_TRUE(ini->NextValue("Terminals", line));
  // Walks the raw text, counting a CR before the line feed as part of the line. A last line
  // without a line feed ends at the end of the file, and start then passes the size and stops the
  // loop.
  std::size_t start = 0;
  while (start < sample.size()) {
    const std::size_t end = std::min(sample.find('\n', start), sample.size());
    EXPECT_LE(end - start, 80u) << sample.substr(start, end - start);
    start = end + 1;
  }
}

// Every key the door's sources ask VTVR.INI for by name is in the sample,
// set or commented out with its default, in the section the call names:
// read from the sources, so that a key added to the code without a line in
// the sample is caught. Keys named through a variable are not seen here;
// the test above covers the outcome texts, asked for through lists.
TEST(SampleIniTest, HoldsEveryKeyTheSourcesAskForByName) {
  namespace fs = std::filesystem;
  // The search works on plain text and does not parse C++, so a call inside a source comment
  // counts as a wanted key too.
  const fs::path root(VTVR_SOURCE_DIR);
  // A file that cannot be opened comes back as an empty text, without a failure of its own.
  auto slurp = [](const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  };

  // The sample's sections and the keys of each, commented out or not.
  std::map<std::string, std::vector<std::string>> sample;
  {
    std::istringstream in(slurp(root / "sample" / "VTVR.INI"));
    std::string line, section;
    // Takes "Key=" at the start of a line, with or without a semicolon and blanks before it. ";
    // GuardTime=5" gives GuardTime, while "; set GuardTime=5" gives nothing, because a blank
    // follows the first word.
    const std::regex keyLine(R"re(^;?\s*([A-Za-z][A-Za-z0-9]*)=)re");
    std::smatch m;
    while (std::getline(in, line)) {
      if (!line.empty() && line[0] == '[') {
        // Keeps what is between the brackets and so loses a CR at the line's end: for "[Host]" the
        // bracket is at 5, and 4 characters are taken from position 1.
        section = line.substr(1, line.find(']') - 1);
        // Makes the entry even when no key follows, so that an empty section is not reported as
        // absent.
        sample[section];
      } else if (!section.empty() && std::regex_search(line, m, keyLine)) {
        sample[section].push_back(m[1]);
      }
    }
  }

  std::string sources;
  for (const auto& entry : fs::recursive_directory_iterator(root / "src")) {
    const std::string name = entry.path().filename().string();
    // Test sources are left out, as they ask for keys of their own, such as ReallyQuitting below.
    if (!entry.is_regular_file() || name.find("_test.") != std::string::npos) continue;
    // Headers are needed as well as .cpp files: the PromptText constants with their keys stand in
    // messages.h.
    if (entry.path().extension() == ".cpp" || entry.path().extension() == ".h") sources += slurp(entry.path());
  }
  // Named sections: kHostSection = "Host" and the like; the node's label
  // names the sample's [Node1].
  std::map<std::string, std::string> constants;
  const std::regex constant(R"re(\b(k[A-Za-z]+)\s*=\s*"([A-Za-z]+)")re");
  for (std::sregex_iterator i(sources.begin(), sources.end(), constant), end; i != end; ++i) {
    // Names are gathered over all sources without regard to scope, so two constants of one name
    // share an entry and the one read last wins.
    constants[(*i)[1]] = (*i)[2];
  }
  // Turns the section argument as written in a call into a section name: a quoted text loses its
  // quotes, an expression containing "abel" (label or Label) stands for Node1, and a known
  // constant gives its text. Whatever is left gives an empty name, which stops the test further
  // down.
  auto sectionOf = [&](std::string expr) -> std::string {
    if (expr.size() > 2 && expr.front() == '"') return expr.substr(1, expr.size() - 2);
    if (expr.find("abel") != std::string::npos) return "Node1";
    return constants.count(expr) ? constants[expr] : std::string();
  };

  struct Wanted {
    std::string section, key;
  };
  std::vector<Wanted> wanted;
  // The key has to be a quoted text, so a call such as ReadString(section, key) is passed over.
  // The blanks allowed between the arguments include line breaks, which lets wrapped calls match.
  const std::regex lookup(R"re(Read(?:String|Value)\(\s*([A-Za-z_"]+(?:\(\))?)\s*,\s*"([A-Za-z]+)")re");
  const std::regex message(R"re(\bShowMessage\(\s*\w+\s*,\s*"([A-Za-z]+)")re");
  // Prompts are found where they are defined and not where they are shown, since ShowPrompt gets a
  // constant and no key.
  const std::regex prompt(R"re(\bPromptText\s+\w+\s*=\s*\{\s*"([A-Za-z]+)")re");
  const std::regex log(R"re(\bLogText(?:With)?\(\s*\w+\s*,\s*"([A-Za-z]+)")re");
  for (std::sregex_iterator i(sources.begin(), sources.end(), lookup), end; i != end; ++i) {
    wanted.push_back({sectionOf((*i)[1]), (*i)[2]});
  }
  for (const auto& [re, section] : {std::pair{&message, "Messages"}, {&prompt, "Messages"}, {&log, "LogFile"}}) {
    for (std::sregex_iterator i(sources.begin(), sources.end(), *re), end; i != end; ++i) {
      wanted.push_back({section, (*i)[1]});
    }
  }
  // The scan itself still finds what it is for.
  for (const char* key : {"GuardTime", "UserFile", "AskName", "AbortDisc", "SysopUtil"}) {
    EXPECT_TRUE(std::any_of(wanted.begin(), wanted.end(), [&](const Wanted& w) { return w.key == key; })) << key;
  }

  for (const Wanted& w : wanted) {
    ASSERT_FALSE(w.section.empty()) << "no section known for the key " << w.key;
    if (sample.count(w.section) == 0) {
      ADD_FAILURE() << "no [" << w.section << "] in the sample for " << w.key;
      continue;
    }
    const auto& keys = sample[w.section];
    EXPECT_TRUE(std::any_of(keys.begin(), keys.end(), [&](const std::string& k) { return IniKeyMatches(w.key, k, true); }))
        << "[" << w.section << "] " << w.key << " is not in the sample VTVR.INI";
  }
}

// A prompt's [Messages] text wins when VTVR.INI has its key, even an empty
// one (the sysop's way to show none); without the key the default is shown.
TEST_F(MessagesTest, PromptsTakeTheirIniTextOrTheDefault) {
  const PromptText prompt{"AskName", "Your name:"};
  struct Case {
    const char* ini;
    std::string caller;
  };
  // In turn: no key gives the default and the added blank; a text whose own blank the INI file
  // trimmed gets one back; ^M ends in a line break, so no blank follows; an empty text sends
  // nothing, not even the blank; a key in another section does not count.
  const Case cases[] = {
      {"[Messages]\r\nAskLD=x\r\n", "Your name: "},
      {"[Messages]\r\nAskName=Name, %F? \r\n", "Name, Jane? "},
      {"[Messages]\r\nAskName=Name^M\r\n", "Name\r\n"},
      {"[Messages]\r\nAskName=\r\n", ""},
      {"[Other]\r\nAskName=not here\r\n", "Your name: "},
  };
  for (const Case& c : cases) {
    Ini(c.ini);
    // Clears away the local text of the case before, so that a notice found below belongs to this
    // one.
    t.screen.ClearLines();
    ShowPrompt(ctx, prompt);
    EXPECT_EQ(Caller(), c.caller) << c.ini;
    EXPECT_EQ(Local().find("Missing INI option"), std::string::npos) << c.ini;
  }
  // A display file is sent as it is, without the blank that a text would get.
  t.WriteFile("PROG/NAMEASK", "Type your name:");
  Ini("[Messages]\r\nAskName=@NAMEASK\r\n");
  ShowPrompt(ctx, prompt);
  EXPECT_EQ(Caller(), "Type your name:");
}

TEST_F(MessagesTest, EachReasonIsShownLoggedAndFailsAsItsSetsSay) {
  // Each text carries its code's number, so a row that points to the wrong key shows up as a wrong
  // number.
  std::string messages = "[Messages]\r\n", logs = "[LogFile]\r\n";
  for (int code = 1; code <= 28; ++code) {
    messages += std::string(kReasonKeys[code]) + "=msg" + std::to_string(code) + "\r\n";
    logs += std::string(kReasonKeys[code]) + "=log" + std::to_string(code) + "\r\n";
  }
  Ini(messages + logs);
  // Written out here and not asked of IsShownReason and its fellows, so that a slip in the table
  // cannot also change what is expected.
  const std::set<int> shown = {1, 2, 3, 4, 5, 6, 7, 8, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28};
  const std::set<int> logged = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 27, 28};
  const std::set<int> fails = {2, 3, 4, 5, 6, 7, 8, 21};
  for (int code = 1; code <= 28; ++code) {
    // Only failing codes set this, so it has to be cleared or code 9 would still carry the mark of
    // code 8.
    ctx.state.Disqualified = false;
    t.speaker.tones.clear();
    std::size_t traceBefore = Trace().size();
    ReportReason(ctx, static_cast<ReasonCode>(code));
    std::string out = Caller();
    std::string loggedNow = Trace().substr(traceBefore);
    std::string n = std::to_string(code);
    // A reported text gets a line end, unlike one from ShowMessage. No display file exists in PROG
    // here, so the INI text is what comes out.
    EXPECT_EQ(out, shown.count(code) ? "msg" + n + "\r\n" : "") << code;
    EXPECT_EQ(loggedNow, logged.count(code) ? "log" + n + "\r\n" : "") << code;
    EXPECT_EQ(ctx.state.Disqualified, fails.count(code) == 1) << code;
    EXPECT_EQ(t.speaker.tones.size(), fails.count(code) ? 3u : 0u) << code;
    EXPECT_EQ(ctx.state.LastOutcome, code);
  }
}

TEST_F(MessagesTest, DefaultDisplayFileWinsWhenItExists) {
  Ini("[Messages]\r\nTimeLock=Not now, %F.\r\n[LogFile]\r\nTimeLock=timelock\r\n");
  ReportReason(ctx, ReasonCode::kTimeLock);
  EXPECT_EQ(Caller(), "Not now, Jane.\r\n");  // no TIMEDAY: the text instead
  // The file is added between two reports with nothing reloaded, so the second one has to look for
  // it again.
  t.WriteFile("PROG/TIMEDAY.ASC", "the time file\r\n");
  ReportReason(ctx, ReasonCode::kTimeLock);
  EXPECT_EQ(Caller(), "the time file\r\n");
  EXPECT_EQ(DefaultDisplayFile(ReasonCode::kReconnected), "CONNECT");
  EXPECT_EQ(DefaultDisplayFile(ReasonCode::kHighSec), "");
}

TEST_F(MessagesTest, AtSignNamesADisplayFile) {
  // Both keys name the same file to set the two paths side by side: while it is missing,
  // ShowMessage sends the caller an error, whereas ReportReason sends the raw text. Once it
  // exists, both send its contents.
  Ini("[Messages]\r\nNoTerm=@PICKTERM\r\nHighSec=@PICKTERM\r\nCallAny=%N\r\n"
      "[LogFile]\r\nHighSec=x\r\n");
  ShowMessage(ctx, "NoTerm");
  EXPECT_EQ(Caller(), "Error: File PICKTERM missing\r\n");
  ReportReason(ctx, ReasonCode::kHighSec);
  EXPECT_EQ(Caller(), "@PICKTERM\r\n");  // a reason falls back to its text
  t.WriteFile("PROG/PICKTERM.ASC", "pick one\r\n");
  ShowMessage(ctx, "NoTerm");
  EXPECT_EQ(Caller(), "pick one\r\n");
  ReportReason(ctx, ReasonCode::kHighSec);
  EXPECT_EQ(Caller(), "pick one\r\n");

  // A caller's value never turns a message into a file name.
  ctx.door.UserName = "@PICKTERM";
  ShowMessage(ctx, "CallAny");
  EXPECT_EQ(Caller(), "@PICKTERM");
}

TEST_F(MessagesTest, MissingTextsGiveLocalNoticesOnly) {
  Ini("[Messages]\r\n[LogFile]\r\nHighSec=high\r\n");
  ShowMessage(ctx, "ReallyQuitting");  // asked for by its first 10 characters
  LogText(ctx, "SysopUtil");
  ReportReason(ctx, ReasonCode::kHighSec);
  ReportReason(ctx, ReasonCode::kBadSec);  // logged code without a log text: an empty trace line
  // The four calls lack five texts between them, and none of that may reach the caller.
  EXPECT_EQ(Caller(), "");
  std::string local = Local();
  EXPECT_NE(local.find(kNotice + "Missing INI option: [Messages] ReallyQuit\n"), std::string::npos) << local;
  EXPECT_NE(local.find(kNotice + "Missing INI option: [LogFile] SysopUtil\n"), std::string::npos);
  EXPECT_NE(local.find(kNotice + "Missing display string\n"), std::string::npos);
  EXPECT_NE(Trace().find("high\r\n\r\n"), std::string::npos);
}

TEST_F(MessagesTest, ShowMessageAddsNoLineEnd) {
  Ini("[Messages]\r\nReallyQ=Really^Mquit?\r\n");
  ShowMessage(ctx, "ReallyQ");
  // The exact comparison covers both halves: ^M inside the text becomes CR LF, and nothing is
  // added after the question mark.
  EXPECT_EQ(Caller(), "Really\r\nquit?");
}

TEST_F(MessagesTest, TextExpansion) {
  ctx.config.BbsName = "The Board";
  ctx.config.SysopName = "Sam Sysop";
  ctx.config.BbsCity = "Springfield";
  ctx.door.MinutesLeft = 45;
  // The letter after % may be in lower case, as in %f. An unknown letter (%Z) and a % at the very
  // end come out unchanged.
  struct Case {
    const char* raw;
    const char* expanded;
  } cases[] = {
      {"Hello %N", "Hello Jane Q Caller"},
      {"Hi %f!", "Hi Jane!"},
      {"Call %P from %B (%C), %S", "Call 555-123-4567 from The Board (Springfield), Sam Sysop"},
      {"[%1]", "[param]"},
      {"100%% sure, %Z and %", "100% sure, %Z and %"},
      {"level %L", "level 10"},
  };
  for (const Case& c : cases) EXPECT_EQ(ExpandText(ctx, c.raw, "param"), c.expanded) << c.raw;
  EXPECT_EQ(ExpandText(ctx, "[%1]", {}), "[]");

  ctx.door.UserName = "Evil\x1b[2J\x07Name";  // control characters never pass
  // ESC and BEL are dropped but the printable "[2J" after ESC stays, so the name can no longer
  // clear a screen.
  EXPECT_EQ(ExpandText(ctx, "%N", {}), "Evil[2JName");
}

// The parameter is handed to the expansion, not kept on the console: before
// the console opens (or after it closed) %1 still comes out, cut to 80.
TEST_F(MessagesTest, TheParameterExpandsWithNoConsoleOpen) {
  Ini("[LogFile]\r\nUserName=Wrong name: %1\r\n");
  ctx.console.reset();
  EXPECT_EQ(ExpandText(ctx, "[%1]", "param"), "[param]");
  // 100 characters go in and 80 come out: the cut is made on the parameter.
  EXPECT_EQ(ExpandText(ctx, "%1", std::string(100, 'x')), std::string(80, 'x'));
  LogTextWith(ctx, "UserName", "Bob");
  EXPECT_NE(Trace().find("Wrong name: Bob\r\n"), std::string::npos);
}

TEST_F(MessagesTest, LogTextWithSetsTheParameterForThatLineOnly) {
  Ini("[LogFile]\r\nUserName=Wrong name: %1\r\n");
  LogTextWith(ctx, "UserName", "Bob");
  LogText(ctx, "UserName");
  // The second line ends after the colon and blank: LogText expands %1 to nothing and does not
  // reuse Bob.
  EXPECT_NE(Trace().find("Wrong name: Bob\r\nWrong name: \r\n"), std::string::npos);
}

// ^M in a sysop's text is a line break on the caller's screen and in the
// trace alike; ^m is no break; a break in a value typed by the caller is
// never one.
TEST_F(MessagesTest, CaretMBreaksTheSysopsTextIntoTraceLines) {
  struct Case {
    const char* text;
    const char* parameter;
    const char* trace;
    const char* shown;
  };
  const Case cases[] = {
      {"A^MB^mC", "", "A\r\nB^mC\r\n", "A\r\nB^mC"},
      {"A^M^MB", "", "A\r\n\r\nB\r\n", "A\r\n\r\nB"},
      {"Ends^M", "", "Ends\r\n", "Ends\r\n"},
      {"^MStarts", "", "\r\nStarts\r\n", "\r\nStarts"},
      {"Typed %1^Mdone", "x\r\ny", "Typed xy\r\ndone\r\n", "Typed xy\r\ndone"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Ini(std::string("[Messages]\r\nUserName=") + c.text + "\r\n[LogFile]\r\nUserName=" + c.text +
        "\r\nUserQ=" + c.text + "\r\n");
    t.env().fs.Remove("VTVR.1");
    LogTextWith(ctx, "UserName", c.parameter);
    EXPECT_EQ(Trace(), c.trace);
    t.env().fs.Remove("VTVR.1");
    ReportReason(ctx, ReasonCode::kUserQuit, c.parameter);
    EXPECT_EQ(Trace(), c.trace);
    // The caller sees the same breaks.
    ShowMessage(ctx, "UserName", c.parameter);
    EXPECT_EQ(Caller(), c.shown);
  }
}

TEST_F(MessagesTest, PickAccessCodeGivesEveryLineItsTurn) {
  Ini("[Codes]\r\nALPHA\r\nBRAVO\r\nCHARLIE1234567890123456789012345678901234567890\r\n");
  // One draw below the number of lines decides. Draw 1 gives the first line, 2 the second and 0
  // the last. The last code is longer than 40 characters and comes back as CHARLIE and 33 digits.
  struct Case {
    std::uint32_t draw;
    const char* code;
  } cases[] = {{0, "CHARLIE123456789012345678901234567890123"}, {1, "ALPHA"}, {2, "BRAVO"}};
  for (const Case& c : cases) {
    t.random.Script({c.draw});
    t.random.bounds.clear();
    std::string code;
    PickAccessCode(ctx, code);
    EXPECT_EQ(code, c.code) << c.draw;
    ASSERT_EQ(t.random.bounds.size(), 1u);
    EXPECT_EQ(t.random.bounds[0], 3u);
  }
  Ini("[Codes]\r\n");
  // Starts with a text in it to show that an empty section clears the destination and does not
  // leave it as it was.
  std::string code = "old";
  PickAccessCode(ctx, code);
  EXPECT_EQ(code, "");
}

TEST(SameTextIgnoreCase, UpperCasesAsciiAndCp437Letters) {
  // Each byte is mapped to one byte, so texts of different length never match. 0xE1 lies above 165
  // and is left alone, which is why it does not equal SS.
  struct Case {
    const char* a;
    const char* b;
    bool same;
  } cases[] = {
      {"Jane Caller", "JANE CALLER", true}, {"m\x81ller", "M\x9ALLER", true},  // u umlaut
      {"\x84\x94\xA4", "\x8E\x99\xA5", true},                                   // a o umlaut, n tilde
      {"caf\x82", "CAF\x90", true},                                              // e acute
      {"\xA0", "A", true},                                                       // a acute: plain A
      {"abc", "abd", false}, {"abc", "abcd", false}, {"", "", true}, {"\xE1", "SS", false},
  };
  for (const Case& c : cases) EXPECT_EQ(SameTextIgnoreCase(c.a, c.b), c.same) << c.a << " / " << c.b;
}

TEST_F(MessagesTest, AlarmBeepOnlyWhenSwitchedOn) {
  // The fixture leaves Beep alone, so this first call also depends on the setting being on by
  // default.
  AlarmBeep(ctx);
  ASSERT_EQ(t.speaker.tones.size(), 3u);
  EXPECT_EQ(t.speaker.tones[0].hertz, 500);
  EXPECT_EQ(t.speaker.tones[1].hertz, 800);
  EXPECT_EQ(t.speaker.tones[2].hertz, 1000);
  EXPECT_EQ(t.speaker.tones[2].milliseconds, 200);
  EXPECT_EQ(t.speaker.silences, 1);
  ctx.config.Beep = false;
  AlarmBeep(ctx);
  // Still the three tones of the first call: with Beep off none is added.
  EXPECT_EQ(t.speaker.tones.size(), 3u);
}

}  // namespace
}  // namespace vtvr
