/*
 * Runs PosixFileSystem and the files it opens against a real temporary directory, checking the
 * results through the test environment or plain system calls. The fixture hands each of its tests
 * a fresh directory with a file system based there, so relative DOS paths land inside it. The
 * tests go from name matching through open modes, replacement files and file types to byte-range
 * locks, first between handles of one process, then between two processes. Errors are compared as
 * errno values, with kNotRegularFile for pipes and devices.
 */
#include "platform/posix_file_system.h"

#include "support/fakes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include <gtest/gtest.h>

namespace vtvr {
namespace {

class PosixFileSystemTest : public ::testing::Test {
 protected:
  TestEnv t;
  // Bound to a member of t, so it must stay declared after t: members are initialised in the order
  // of declaration.
  PosixFileSystem& fs = t.realFs;

  // A failed open is recorded but does not end the test, and the pointer returned is then null;
  // assert on it before use where a crash would hide the failure.
  std::unique_ptr<File> OpenOk(std::string_view path, OpenMode mode) {
    std::unique_ptr<File> f;
    EXPECT_EQ(fs.Open(path, mode, f), 0) << path;
    return f;
  }
};

TEST_F(PosixFileSystemTest, DosPathsFindFilesWhateverTheirCase) {
  t.WriteFile("Host/Work/VtUsers.Dat", "users");
  t.WriteFile("Host/Work/plain.txt", "plain");
  struct Case {
    const char* dosPath;
    const char* hostName;  // the name it resolves to, under the directory
  };
  // Resolve tries each part as written, then without regard to case. For HOST\WORK\VTUSERS.DAT
  // that gives Host, Work and VtUsers.Dat in turn. Once a part matches nothing, as nodir does, the
  // rest is kept as written, with only the separators changed.
  const Case cases[] = {
      {"HOST\\WORK\\VTUSERS.DAT", "Host/Work/VtUsers.Dat"},
      {"host/work/vtusers.dat", "Host/Work/VtUsers.Dat"},
      {"C:host\\WORK\\Plain.TXT", "Host/Work/plain.txt"},  // drive-relative
      {"Host\\Work\\plain.txt", "Host/Work/plain.txt"},
      // A missing file in an existing directory keeps its own spelling.
      {"HOST\\WORK\\NEW.LOG", "Host/Work/NEW.LOG"},
      {"nodir\\X.TXT", "nodir/X.TXT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dosPath);
    EXPECT_EQ(fs.Resolve(c.dosPath), t.Path(c.hostName));
  }
  std::string content;
  EXPECT_EQ(ReadWholeFile(fs, "HOST\\WORK\\VTUSERS.DAT", content), 0);
  EXPECT_EQ(content, "users");
  EXPECT_TRUE(fs.Exists("host\\work\\PLAIN.TXT"));
  EXPECT_TRUE(fs.IsDirectory("HOST\\work"));
  EXPECT_FALSE(fs.IsDirectory("HOST\\work\\plain.txt"));
  EXPECT_FALSE(fs.Exists("HOST\\WORK\\MISSING.DAT"));
  EXPECT_EQ(ReadWholeFile(fs, "HOST\\WORK\\MISSING.DAT", content), ENOENT);
  // A missing directory gives the same error as a missing file, since the unresolved path still
  // goes to the system's open.
  EXPECT_EQ(ReadWholeFile(fs, "NOPE\\MISSING.DAT", content), ENOENT);

  // Creating through a DOS path lands in the existing directory.
  auto f = OpenOk("HOST\\WORK\\NEW.LOG", OpenMode::kCreate);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->Write("x", 1), 0);
  EXPECT_TRUE(t.FileExists("Host/Work/NEW.LOG"));
}

TEST_F(PosixFileSystemTest, AbsolutePathsIgnoreTheBase) {
  t.WriteFile("Abs.Txt", "a");
  PosixFileSystem other("/nonexistent-base");
  EXPECT_EQ(other.Resolve(t.Path("ABS.TXT")), t.Path("Abs.Txt"));
  // The base cannot be listed, so no match is found and the name is simply joined to it.
  EXPECT_EQ(other.Resolve("rel.txt"), "/nonexistent-base/rel.txt");
}

TEST_F(PosixFileSystemTest, OpenModes) {
  std::unique_ptr<File> f;
  // Neither kRead nor kReadWrite passes O_CREAT, so a missing file is an error and the failed open
  // leaves nothing behind.
  EXPECT_EQ(fs.Open("missing.dat", OpenMode::kRead, f), ENOENT);
  EXPECT_FALSE(f);
  EXPECT_EQ(fs.Open("missing.dat", OpenMode::kReadWrite, f), ENOENT);
  EXPECT_FALSE(t.FileExists("missing.dat"));

  // Append: created when missing, positioned at 0, keeps what is there.
  f = OpenOk("log.txt", OpenMode::kAppend);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->Tell(), 0);
  EXPECT_EQ(f->Write("hello", 5), 0);
  f.reset();
  f = OpenOk("log.txt", OpenMode::kAppend);
  // kAppend does not set O_APPEND: the position starts at 0 even with five bytes there, and a
  // writer that skips the Seek to the end overwrites them.
  EXPECT_EQ(f->Tell(), 0);
  std::int64_t size = 0;
  EXPECT_EQ(f->Size(size), 0);
  EXPECT_EQ(size, 5);
  EXPECT_EQ(f->Seek(size), 0);
  EXPECT_EQ(f->Write(" world", 6), 0);
  f.reset();
  EXPECT_EQ(t.ReadFile("log.txt"), "hello world");

  // Read/write: overwrite in place, truncate, read back.
  f = OpenOk("log.txt", OpenMode::kReadWrite);
  EXPECT_EQ(f->Seek(6), 0);
  EXPECT_EQ(f->Write("W", 1), 0);
  // Cuts "hello World" to its first 8 bytes, "hello Wo". Truncate leaves the position at 7, after
  // the W, hence the Seek before reading.
  EXPECT_EQ(f->Truncate(8), 0);
  EXPECT_EQ(f->Seek(0), 0);
  char buf[32];
  std::size_t got = 0;
  EXPECT_EQ(f->Read(buf, sizeof buf, got), 0);
  EXPECT_EQ(std::string(buf, got), "hello Wo");
  // Reading at the end is no error: the call returns 0 and got tells that nothing came.
  EXPECT_EQ(f->Read(buf, sizeof buf, got), 0);
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(f->Sync(), 0);
  EXPECT_EQ(f->Seek(-1), EINVAL);
  f.reset();

  // Create truncates; read-only refuses writes with the system's error.
  f = OpenOk("log.txt", OpenMode::kCreate);
  f.reset();
  // Open itself empties the file, so closing it without a write is enough to lose the old content.
  EXPECT_EQ(t.ReadFile("log.txt"), "");
  f = OpenOk("log.txt", OpenMode::kRead);
  EXPECT_EQ(f->Write("x", 1), EBADF);
  // Handle is the descriptor plus one, so that 0 can never stand for an open file.
  EXPECT_NE(f->Handle(), 0);

  // An empty path stands for the base directory, which is refused as a directory.
  EXPECT_EQ(fs.Open("", OpenMode::kRead, f), EISDIR);
}

TEST_F(PosixFileSystemTest, ANewFileIsNeverCreatedOverANameOrThroughALink) {
  t.WriteFile("target.txt", "precious");
  ASSERT_EQ(::symlink(t.Path("target.txt").c_str(), t.Path("link.$$$").c_str()), 0);
  ASSERT_EQ(::symlink(t.Path("nowhere").c_str(), t.Path("dangling.$$$").c_str()), 0);
  t.WriteFile("old.$$$", "left over");
  std::unique_ptr<File> f;
  // O_EXCL refuses a name that exists in any form, a dangling link included, so neither a link's
  // target nor an old file is touched.
  for (const char* name : {"link.$$$", "dangling.$$$", "old.$$$"}) {
    EXPECT_EQ(fs.Open(name, OpenMode::kCreateNew, f), EEXIST) << name;
    EXPECT_EQ(f, nullptr);
  }
  EXPECT_EQ(t.ReadFile("target.txt"), "precious");
  EXPECT_FALSE(t.FileExists("nowhere"));
  EXPECT_EQ(t.ReadFile("old.$$$"), "left over");

  f = OpenOk("new.$$$", OpenMode::kCreateNew);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->Write("abc", 3), 0);
  f.reset();
  EXPECT_EQ(t.ReadFile("new.$$$"), "abc");
}

// A rewrite through a temporary hands the new file the old one's access
// from its creation on: nothing written to it is ever readable by more
// users than could read the old file.
TEST_F(PosixFileSystemTest, AReplacementTakesTheReplacedFilesModeAndOwner) {
  // Only root can give a file to another user, so ownership is set up and checked only then; the
  // permission bits are checked for any user.
  const bool root = ::geteuid() == 0;
  struct Case {
    const char* name;
    mode_t old;        // 0: no old file
    mode_t expected;   // the new file's bits (umask 022 without an old file)
  };
  const Case cases[] = {
      {"private", 0600, 0600},
      {"group", 0664, 0664},       // the old bits exactly, not cut by the umask
      {"setuid", 04755, 0755},     // never a set-user-ID file of another owner
      {"none", 0, 0644},
  };
  // The umask belongs to the whole process. It is fixed here because the case without an old file
  // depends on it, and put back after the loop.
  const mode_t mask = ::umask(022);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string target = std::string(c.name) + ".dat";
    if (c.old != 0) {
      t.WriteFile(target, "old");
      if (root) {
        ASSERT_EQ(::chown(t.Path(target).c_str(), 65534, 65534), 0);
      }
      ASSERT_EQ(::chmod(t.Path(target).c_str(), c.old), 0);  // after chown, which drops set-user-ID
    }
    std::unique_ptr<File> f;
    // With an old file, the new one starts as 0600, takes the owner and group, and last the old
    // bits through fchmod, which the umask does not cut: 0664 stays 0664.
    ASSERT_EQ(fs.CreateReplacement(target + ".$$$", target, f), 0);
    struct stat st {};
    ASSERT_EQ(::stat(t.Path(target + ".$$$").c_str(), &st), 0);  // before anything is written
    // The mask 07777 keeps the set-user-ID bit in view, so 04755 carried over whole would fail
    // against 0755.
    EXPECT_EQ(st.st_mode & 07777, c.expected);
    if (root && c.old != 0) {
      EXPECT_EQ(st.st_uid, 65534u);
      EXPECT_EQ(st.st_gid, 65534u);
    }
    ASSERT_EQ(f->Write("new", 3), 0);
    f.reset();
    ASSERT_EQ(fs.Rename(target + ".$$$", target), 0);
    EXPECT_EQ(t.ReadFile(target), "new");
  }
  ::umask(mask);

  // Still a new file only: never over a name, never through a link.
  t.WriteFile("kept.$$$", "left over");
  std::unique_ptr<File> f;
  // private.dat is still there from the loop, so this takes the path that copies access from an
  // old file, not the plain create.
  EXPECT_EQ(fs.CreateReplacement("kept.$$$", "private.dat", f), EEXIST);
  EXPECT_EQ(t.ReadFile("kept.$$$"), "left over");
}

TEST_F(PosixFileSystemTest, OnlyRegularFilesAreOpenedAndNothingWaitsOnAPipe) {
  ASSERT_EQ(::mkfifo(t.Path("fifo").c_str(), 0644), 0);
  ASSERT_EQ(::symlink("/dev/zero", t.Path("zero").c_str()), 0);
  t.MakeDir("dir");
  // kCreateNew is left out because it answers EEXIST for the pipe and the link to the device,
  // whose names are taken.
  const OpenMode modes[] = {OpenMode::kRead, OpenMode::kReadWrite, OpenMode::kCreate, OpenMode::kAppend};
  for (OpenMode mode : modes) {
    SCOPED_TRACE(static_cast<int>(mode));
    std::unique_ptr<File> f;
    // The stat before the open settles this, so the pipe is not even opened; O_NONBLOCK is for one
    // swapped in afterwards.
    EXPECT_EQ(fs.Open("fifo", mode, f), kNotRegularFile);
    EXPECT_EQ(fs.Open("FIFO", mode, f), kNotRegularFile);  // found without regard to case
    EXPECT_EQ(fs.Open("zero", mode, f), kNotRegularFile);
    EXPECT_EQ(fs.Open("dir", mode, f), EISDIR);
    EXPECT_EQ(f, nullptr);
  }
  struct stat st {};
  ASSERT_EQ(::stat(t.Path("fifo").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "a create must not replace or truncate the pipe";
}

// A read at an offset takes what is there, up to the end.
TEST_F(PosixFileSystemTest, ReadAtTakesTheBytesAtItsOffset) {
  t.WriteFile("a.dat", "abcdef");
  std::unique_ptr<File> f = OpenOk("a.dat", OpenMode::kRead);
  char buf[8] = {};
  std::size_t got = 0;
  // Eight bytes are asked for at offset 2 of 6: the four left are returned with success, not an
  // error.
  EXPECT_EQ(f->ReadAt(2, buf, sizeof buf, got), 0);
  EXPECT_EQ(std::string(buf, got), "cdef");
  EXPECT_EQ(f->ReadAt(6, buf, sizeof buf, got), 0);
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(f->ReadAt(-1, buf, sizeof buf, got), EINVAL);
}

TEST_F(PosixFileSystemTest, SizeRemoveRenameList) {
  t.WriteFile("a.dat", "12345");
  t.WriteFile("Sub/b.dat", "");
  std::int64_t size = 0;
  EXPECT_EQ(fs.FileSize("A.DAT", size), 0);
  EXPECT_EQ(size, 5);
  EXPECT_EQ(fs.FileSize("none", size), ENOENT);

  std::vector<DirEntry> entries;
  EXPECT_EQ(fs.List("", entries), 0);
  // Two entries mean that "." and ".." are left out. The order is by byte value, so the capital S
  // comes before a.
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].name, "Sub");
  EXPECT_TRUE(entries[0].isDirectory);
  EXPECT_EQ(entries[1].name, "a.dat");
  EXPECT_EQ(entries[1].size, 5);
  EXPECT_EQ(fs.List("nodir", entries), ENOENT);

  // The directory SUB is matched to Sub, while C.DAT, which does not exist yet, keeps its
  // capitals.
  EXPECT_EQ(fs.Rename("A.DAT", "SUB\\C.DAT"), 0);
  EXPECT_EQ(t.ReadFile("Sub/C.DAT"), "12345");
  EXPECT_EQ(fs.Rename("A.DAT", "x"), ENOENT);
  EXPECT_EQ(fs.Remove("sub\\c.dat"), 0);
  EXPECT_FALSE(t.FileExists("Sub/C.DAT"));
  EXPECT_EQ(fs.Remove("sub\\c.dat"), ENOENT);
}

// POSIX lets fcntl report a lock held by another with either error.
bool IsLockedOut(int rc) { return rc == EAGAIN || rc == EACCES; }

// This needs open-file-description locks: the older per-process locks that Region falls back to
// never conflict within one process.
TEST_F(PosixFileSystemTest, LocksConflictBetweenHandlesOfOneProcess) {
  t.WriteFile("users.dat", std::string(1000, 'u'));
  auto a = OpenOk("users.dat", OpenMode::kReadWrite);
  auto b = OpenOk("USERS.DAT", OpenMode::kReadWrite);
  auto reader = OpenOk("users.dat", OpenMode::kRead);
  ASSERT_TRUE(a && b && reader);

  // Covers bytes 315 to 629, so 400 to 409 clashes, while 0 to 314 and 630 to 944 only touch its
  // edges.
  ASSERT_EQ(a->Lock(315, 315), 0);
  EXPECT_TRUE(IsLockedOut(b->Lock(400, 10)));
  // A handle opened for reading locks through a second descriptor opened for writing, since an
  // exclusive fcntl lock requires one.
  EXPECT_TRUE(IsLockedOut(reader->Lock(315, 1)));  // exclusive for readers too
  EXPECT_EQ(b->Lock(0, 315), 0);                   // the record before is free
  EXPECT_EQ(b->Lock(630, 315), 0);                 // and the one after
  EXPECT_EQ(a->Unlock(315, 315), 0);
  EXPECT_EQ(reader->Lock(315, 315), 0);
  EXPECT_EQ(reader->Unlock(315, 315), 0);

  // Length 0 reaches past the end of the file.
  EXPECT_EQ(a->Lock(999, 0), 0);
  // The file has 1000 bytes, yet byte 5000 is covered: a length of 0 locks to the end however far
  // the file grows.
  EXPECT_TRUE(IsLockedOut(b->Lock(5000, 1)));
  EXPECT_EQ(a->Lock(-1, 1), EINVAL);

  // Closing a handle frees its locks.
  a.reset();
  EXPECT_EQ(b->Lock(5000, 1), 0);
}

TEST_F(PosixFileSystemTest, LockHeldByOneProcessBlocksAnotherUntilReleased) {
  t.WriteFile("shared.log", "line\r\n");
  auto f = OpenOk("shared.log", OpenMode::kReadWrite);
  ASSERT_EQ(f->Lock(5, 0xFFFFFFFFLL), 0);

  int toChild[2], fromChild[2];
  ASSERT_EQ(::pipe(toChild), 0);
  ASSERT_EQ(::pipe(fromChild), 0);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // The other node: try, report, wait for the go, try again, report.
    PosixFileSystem childFs(t.Dir());
    // The child must open the file itself. The inherited f shares the parent's open file
    // description, which owns the lock, so locking through it would not conflict.
    std::unique_ptr<File> g;
    // Reports E when the open failed, B when locked out and L otherwise, so the parent's check for
    // B also catches a failed open.
    char r = 'E';
    if (childFs.Open("SHARED.LOG", OpenMode::kReadWrite, g) == 0) {
      r = IsLockedOut(g->Lock(5, 0xFFFFFFFFLL)) ? 'B' : 'L';
    }
    (void)!::write(fromChild[1], &r, 1);
    // The read holds the child until the parent has unlocked; without it the second try could come
    // too early.
    char go;
    (void)!::read(toChild[0], &go, 1);
    r = (g && g->Lock(5, 0xFFFFFFFFLL) == 0) ? 'L' : 'B';
    (void)!::write(fromChild[1], &r, 1);
    ::_exit(0);
  }
  char r = 0;
  // Waits for the first report, so the unlock below cannot overtake the child's first try.
  ASSERT_EQ(::read(fromChild[0], &r, 1), 1);
  EXPECT_EQ(r, 'B') << "the other process got a lock this one holds";
  // An explicit unlock is needed: closing f here would not free the lock while the child holds its
  // inherited copy of the descriptor.
  EXPECT_EQ(f->Unlock(5, 0xFFFFFFFFLL), 0);
  ASSERT_EQ(::write(toChild[1], "g", 1), 1);
  ASSERT_EQ(::read(fromChild[0], &r, 1), 1);
  EXPECT_EQ(r, 'L') << "the lock stayed after it was released";
  int status = 0;
  ::waitpid(pid, &status, 0);
  for (int fd : {toChild[0], toChild[1], fromChild[0], fromChild[1]}) ::close(fd);
}

TEST(HostPathSpellingTest, SeparatorsDrivesAndBase) {
  EXPECT_EQ(HostPathSpelling("C:\\BBS\\VTMAIN.DAT", ""), "/BBS/VTMAIN.DAT");
  // Dropping the drive leaves a relative name, so the base applies; C:\BBS above stays absolute
  // because of its leading separator.
  EXPECT_EQ(HostPathSpelling("d:file.txt", "/base"), "/base/file.txt");
  // A base that ends in a slash does not get a second one.
  EXPECT_EQ(HostPathSpelling("dir\\file", "/base/"), "/base/dir/file");
  EXPECT_EQ(HostPathSpelling("", "/base"), "/base");
  EXPECT_EQ(HostPathSpelling("", ""), ".");
}

}  // namespace
}  // namespace vtvr
