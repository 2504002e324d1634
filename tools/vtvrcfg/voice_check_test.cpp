/*
 * Tests the voice commands through RunVoiceCommand, with real files and the real file system
 * class, and then the prompt file the build made. The fixture's Node writes a complete set-up and
 * returns the path of its INI file; Run calls the command and keeps its output for the checks.
 * Each fault case changes one thing in a set-up that otherwise passes.
 */
#include "voice_check.h"

#include "callback/voice_prompt.h"
#include "platform/posix_child_processes.h"
#include "platform/posix_file_system.h"
#include "support/fakes.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

namespace vtvr {
namespace {

struct VoiceCheckTest : ::testing::Test {
  TestEnv t;
  PosixFileSystem fs;
  PosixChildProcesses children;
  std::ostringstream out, err;

  // A [Voice] section whose agent is `program` (this test binary stands in:
  // only its being a program is checked), its modules in a folder of the
  // test, an account file of `mode`.
  std::string Node(std::string_view program, mode_t mode, bool modules = true) {
    // The password is there so that the test can look for it in the report.
    t.WriteFile("account", "<sip:bbs@provider.example>;auth_pass=secret\n");
    ::chmod(t.Path("account").c_str(), mode);
    // 16000 samples at 8000 a second make the 2 s the report should show.
    t.WriteFile("prompt.wav", EncodeWav(std::vector<std::int16_t>(16000, 0), kPromptRate));
    if (modules) {
      for (const char* m : {"stdio.so", "account.so", "g711.so", "aufile.so", "srtp.so", "menu.so"}) {
        // Empty files will do, as the check asks only whether they exist.
        t.WriteFile(std::string("modules/") + m, "");
      }
    }
    t.WriteFile("VTVR.INI", "[Voice]\r\nUri=sip:%P@provider.example\r\nAccount=" + t.Path("account") +
                                "\r\nPrompt=" + t.Path("prompt.wav") + "\r\nProgram=" + std::string(program) +
                                "\r\nModules=" + t.Path("modules") + "\r\n");
    return t.Path("VTVR.INI");
  }
  int Run(std::vector<std::string> args) {
    // Both streams are emptied first, so the expectations after a run see that run's text alone.
    out.str("");
    err.str("");
    return RunVoiceCommand(args, fs, children, out, err);
  }
};

TEST_F(VoiceCheckTest, AReadySetUpIsReportedAndEachFaultSaysWhatToFix) {
  // On Linux this link leads to the running test binary, a program sure to be present.
  const std::string self = "/proc/self/exe";
  EXPECT_EQ(Run({"voice-check", Node(self, 0600)}), 0) << err.str();
  EXPECT_TRUE(out.str().find("voice call-back: ready") != std::string::npos) << out.str();
  EXPECT_TRUE(out.str().find("(2 s at 8 kHz)") != std::string::npos) << out.str();
  // The account file names no outbound proxy, so this one must come from the account line that the
  // plan prepared.
  EXPECT_TRUE(out.str().find("proxy:      sip:provider.example (") != std::string::npos) << out.str();
  EXPECT_TRUE(out.str().find("secret") == std::string::npos) << out.str();

  struct Case {
    std::string program;
    mode_t mode;
    const char* says;
  } cases[] = {
      {self, 0640, "nobody else may read (chmod 600)"},
      {self, 0604, "nobody else may read (chmod 600)"},
      {"no-such-agent-here", 0600, "is not installed (apt-get install baresip-core"},
  };
  // Node writes all the files again for each case, so no mode or program name is left over from
  // the one before.
  for (const Case& c : cases) {
    EXPECT_EQ(Run({"voice-check", Node(c.program, c.mode)}), 1);
    EXPECT_TRUE(err.str().find(c.says) != std::string::npos) << err.str();
  }
  // The earlier Node calls made these files; passing false only keeps Node from writing them
  // again, so the folder has to go first.
  std::filesystem::remove_all(t.Path("modules"));
  EXPECT_EQ(Run({"voice-check", Node(self, 0600, false)}), 1);
  EXPECT_TRUE(err.str().find("stdio.so is missing (install baresip-core") != std::string::npos) << err.str();
  EXPECT_EQ(Run({"voice-config"}), -1);
  EXPECT_EQ(Run({"voice-check", "a", "b"}), 2);
}

TEST_F(VoiceCheckTest, VoicePromptMakesAnEightKilohertzFile) {
  // One second of sound at 22050 Hz, which must come out as one second at 8000 Hz: 8000 samples.
  t.WriteFile("speech.wav", EncodeWav(std::vector<std::int16_t>(22050, 5), 22050));
  ASSERT_EQ(Run({"voice-prompt", t.Path("speech.wav"), t.Path("prompt.wav")}), 0) << err.str();
  WavAudio audio;
  std::string why;
  ASSERT_TRUE(ReadWav(t.ReadFile("prompt.wav"), audio, why)) << why;
  EXPECT_EQ(audio.rate, 8000);
  EXPECT_EQ(audio.samples.size(), 8000u);
  // Only the first four bytes of a WAV file, so ReadWav has to refuse it and the command returns
  // 1.
  t.WriteFile("stereo.wav", "RIFF");
  EXPECT_EQ(Run({"voice-prompt", t.Path("stereo.wav"), t.Path("out.wav")}), 1);
}

// The prompt the build made with espeak-ng is one the agent plays.
TEST(BuiltPromptTest, IsEightKilohertzSpeech) {
  const std::string path = VTVR_BINARY_DIR "/voice/prompt.wav";
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) GTEST_SKIP() << "espeak-ng not installed: no prompt built";
  // Sized from stat, so the fread below must deliver exactly this many bytes.
  std::string bytes(static_cast<std::size_t>(st.st_size), '\0');
  FILE* f = std::fopen(path.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(std::fread(bytes.data(), 1, bytes.size(), f), bytes.size());
  std::fclose(f);
  WavAudio audio;
  std::string why;
  ASSERT_TRUE(ReadWav(bytes, audio, why)) << why;
  EXPECT_EQ(audio.rate, 8000);
  EXPECT_GT(audio.samples.size(), 8000u);  // more than a second of it
}

}  // namespace
}  // namespace vtvr
