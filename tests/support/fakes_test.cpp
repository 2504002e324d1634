/*
 * Exercises the fakes that tests build on: injected file faults, a temporary directory, a serial
 * line, and scripted keys and random numbers. The first three tests own a TestEnv and reach its
 * fakes two ways, through the interfaces in env() and through the members that script or inspect
 * them. The order of calls matters, since fault counters, recorded histories and scripts move on
 * with each call.
 */
#include "support/fakes.h"

#include <sys/stat.h>

#include <cerrno>

#include <gtest/gtest.h>

namespace vtvr {
namespace {

TEST(FaultFileSystemTest, FailsTheChosenOperationsOnly) {
  TestEnv t;
  t.fs.Inject(FaultFileSystem::Op::kWrite, "vtvr.log", 2, ENOSPC);       // the second write
  // Patterns match part of a name in either case: "USERS" hits vtusers.dat, "vtvr.log" hits
  // VTVR.LOG.
  t.fs.Inject(FaultFileSystem::Op::kOpen, "USERS", 1, EACCES, 0);        // every open from the first
  std::unique_ptr<File> f;
  ASSERT_EQ(t.env().fs.Open("VTVR.LOG", OpenMode::kCreate, f), 0);
  EXPECT_EQ(f->Write("a", 1), 0);
  EXPECT_EQ(f->Write("b", 1), ENOSPC);
  EXPECT_EQ(f->Write("c", 1), 0);
  f.reset();
  EXPECT_EQ(t.ReadFile("VTVR.LOG"), "ac");  // the failed write wrote nothing

  t.WriteFile("vtusers.dat", "x");
  for (int i = 0; i < 3; ++i) EXPECT_EQ(t.env().fs.Open("vtusers.dat", OpenMode::kRead, f), EACCES);
  EXPECT_EQ(t.env().fs.Open("other.dat", OpenMode::kCreate, f), 0);
  // One failed write and three failed opens; WriteFile on the faulted name added none.
  EXPECT_EQ(t.fs.Injected(), 4);
  t.fs.ClearFaults();
  EXPECT_EQ(t.env().fs.Open("vtusers.dat", OpenMode::kRead, f), 0);
}

TEST(TestEnvTest, OwnsAFreshDirectoryAndRemovesIt) {
  std::string dir;
  {
    TestEnv t;
    dir = t.Dir();
    t.WriteFile("sub/deeper/file.txt", "content");
    EXPECT_EQ(t.ReadFile("sub/deeper/file.txt"), "content");
    std::string viaFs;
    EXPECT_EQ(ReadWholeFile(t.env().fs, "SUB\\DEEPER\\FILE.TXT", viaFs), 0);
    EXPECT_EQ(viaFs, "content");
    EXPECT_EQ(t.Path("x"), dir + "/x");
    TestEnv other;
    EXPECT_NE(other.Dir(), dir);
  }
  // The inner block has ended, so t's destructor has already run.
  struct stat st {};
  EXPECT_NE(::stat(dir.c_str(), &st), 0);
}

TEST(FakeSerialTest, PortsOfTheFactoryShareOneLine) {
  TestEnv t;
  auto port = t.env().serial.Create();
  EXPECT_EQ(port->Write(reinterpret_cast<const std::uint8_t*>("AT"), 2), EBADF);
  ASSERT_EQ(port->Open("/dev/ttyS0", 2400), 0);
  t.port().onWrite = [](FakeSerialPort& p, std::string_view bytes) {
    if (bytes.find('\r') != std::string_view::npos) p.Feed("OK\r\n");
  };
  EXPECT_EQ(port->Write(reinterpret_cast<const std::uint8_t*>("ATZ\r"), 4), 0);
  // The "AT" refused before Open left nothing in the output.
  EXPECT_EQ(t.port().TakeOutput(), "ATZ\r");
  EXPECT_TRUE(port->HasInput());
  std::uint8_t buf[16];
  std::size_t got = 0;
  EXPECT_EQ(port->Read(buf, sizeof buf, got), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), got), "OK\r\n");
  EXPECT_FALSE(port->HasInput());
  EXPECT_EQ(port->WaitDescriptor(), -1);

  port->SetDtr(false);
  port->SetDtr(true);
  port->SetSpeed(19200);
  // Opening the port adds no DTR entry, while its speed of 2400 heads the speed history.
  EXPECT_EQ(t.port().dtrHistory, (std::vector<bool>{false, true}));
  EXPECT_EQ(t.port().speedHistory, (std::vector<std::int32_t>{2400, 19200}));
  EXPECT_EQ(t.port().device, "/dev/ttyS0");
}

TEST(FakeInputTest, KeyboardScriptAndRandomScript) {
  FakeKeyboard kb;
  kb.PushText("y");
  kb.PushIdle(2);
  kb.PushExtended(72);
  EXPECT_EQ(kb.Poll().ch, 'y');
  EXPECT_EQ(kb.Poll().kind, KeyEvent::Kind::kNone);
  EXPECT_EQ(kb.Poll().kind, KeyEvent::Kind::kNone);
  const KeyEvent up = kb.Poll();
  EXPECT_EQ(up.kind, KeyEvent::Kind::kExtended);
  EXPECT_EQ(up.scan, 72);
  EXPECT_EQ(kb.Poll().kind, KeyEvent::Kind::kEndOfInput);
  EXPECT_EQ(kb.Poll().kind, KeyEvent::Kind::kEndOfInput);
  // From here a used-up script reads as an idle keyboard, not as the end of input.
  kb.SetEndless(true);
  EXPECT_EQ(kb.Poll().kind, KeyEvent::Kind::kNone);

  FakeRandom r({7, 12});
  EXPECT_EQ(r.Uniform(10), 7u);
  // 12 is reduced to the bound, giving 2; the used-up script then gives 0, and that call's bound
  // is recorded too.
  EXPECT_EQ(r.Uniform(10), 2u);
  EXPECT_EQ(r.Uniform(10), 0u);
  EXPECT_EQ(r.bounds.size(), 3u);
}

}  // namespace
}  // namespace vtvr
