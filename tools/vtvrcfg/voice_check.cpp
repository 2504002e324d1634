/*
 * Carries out the two voice commands of vtvrcfg. RunVoiceCommand picks the command by args[0] and
 * checks the number of arguments. Check loads the INI file, has PrepareVoicePlan work out the
 * plan, looks for the agent's modules and only then prints the report; MakePrompt decodes a WAV
 * file, resamples it and writes it out. Both put problems on err and return 1.
 */
#include "voice_check.h"

#include "callback/voice_callback.h"
#include "callback/voice_prompt.h"
#include "config/ini_file.h"
#include "platform/child_process.h"
#include "platform/files.h"
#include "platform/memory_screen.h"

#include <cstring>
#include <memory>
#include <ostream>

namespace vtvr {

namespace {

// The modules the door's agent loads (callback/voice_call.cpp).
constexpr const char* kModules[] = {"stdio.so", "account.so", "g711.so", "aufile.so", "srtp.so", "menu.so"};

// The outbound proxy of the agent's account line (quoted or not).
std::string ProxyIn(const std::string& accountLine) {
  // The 10 skipped characters are ";outbound=" itself. From `;outbound="sip:p";x` the closing
  // quote is at 6 of the value, so 5 characters, sip:p, are returned. An unquoted value runs to
  // the next semicolon or the end of the line.
  const std::size_t at = accountLine.find(";outbound=");
  if (at == std::string::npos) return {};
  std::string value = accountLine.substr(at + 10);
  if (!value.empty() && value[0] == '"') return value.substr(1, value.find('"', 1) - 1);
  return value.substr(0, value.find(';'));
}

int ReadAll(FileSystem& fs, const std::string& path, std::string& out) {
  std::unique_ptr<File> file;
  if (int e = fs.Open(path, OpenMode::kRead, file); e != 0) return e;
  std::int64_t size = 0;
  if (int e = file->Size(size); e != 0) return e;
  out.resize(static_cast<std::size_t>(size));
  std::size_t got = 0;
  if (int e = file->Read(out.data(), out.size(), got); e != 0) return e;
  // Cuts the buffer to the bytes really read, which may be fewer than Size said.
  out.resize(got);
  return 0;
}

int Check(const std::string& iniPath, FileSystem& fs, ChildProcesses& children, std::ostream& out,
          std::ostream& err) {
  MemoryScreen screen;
  int e = 0;
  std::unique_ptr<IniFile> ini = IniFile::Load(fs, screen, iniPath, 0, &e);
  if (!ini) {
    err << iniPath << ": cannot be read: " << std::strerror(e) << "\n";
    return 1;
  }
  VoicePlan plan;
  std::string problem;
  if (!PrepareVoicePlan(*ini, fs, &children, plan, problem)) {
    err << "voice call-back: " << problem << "\n";
    return 1;
  }
  // Collected over the whole loop, so one run names every missing module.
  bool ok = true;
  for (const char* module : kModules) {
    const std::string path = plan.settings.modules + "/" + module;
    if (!fs.Exists(path)) {
      err << "voice call-back: the user agent's module " << path
          << " is missing (install baresip-core, or set [Voice] Modules)\n";
      ok = false;
    }
  }
  if (!ok) return 1;
  // The account is shown by its path, and of its line only the proxy, which keeps the password out
  // of the report. The prompt's length is a whole-number division: 16000 samples / 8000 give 2 s.
  out << "user agent: " << plan.settings.program << "\n"
      << "account:    " << plan.settings.account << " (the door's user's own, mode 600 or stricter)\n"
      << "prompt:     " << plan.settings.prompt << " (" << plan.prompt.size() / kPromptRate << " s at 8 kHz)\n"
      << "dial plan:  " << plan.settings.uri << "\n"
      << "proxy:      " << ProxyIn(plan.accountLine) << " (every request of the user agent goes there)\n"
      << "voice call-back: ready\n";
  return 0;
}

int MakePrompt(const std::string& in, const std::string& outPath, FileSystem& fs, std::ostream& err) {
  std::string bytes;
  if (int e = ReadAll(fs, in, bytes); e != 0) {
    err << in << ": cannot be read: " << std::strerror(e) << "\n";
    return 1;
  }
  WavAudio audio;
  std::string why;
  if (!ReadWav(bytes, audio, why)) {
    err << in << ": " << why << "\n";
    return 1;
  }
  const std::string wav = EncodeWav(ResampleTo8k(audio), kPromptRate);
  std::unique_ptr<File> file;
  // Opened only once the input has been read and decoded, so a bad input leaves outPath alone.
  // From here the first error skips the remaining steps and is the one reported.
  int e = fs.Open(outPath, OpenMode::kCreate, file);
  if (e == 0) e = file->Write(wav.data(), wav.size());
  if (e == 0) e = file->Sync();
  if (e != 0) {
    err << outPath << ": not written: " << std::strerror(e) << "\n";
    return 1;
  }
  return 0;
}

}  // namespace

int RunVoiceCommand(const std::vector<std::string>& args, FileSystem& fs, ChildProcesses& children,
                    std::ostream& out, std::ostream& err) {
  // -1 tells main to hand the arguments to RunConfigTool; an exit code of 0 or more ends the
  // program there.
  if (args.empty()) return -1;
  if (args[0] == "voice-check") {
    if (args.size() > 2) {
      err << "usage: vtvrcfg voice-check [VTVR.INI]\n";
      return 2;
    }
    return Check(args.size() == 2 ? args[1] : "VTVR.INI", fs, children, out, err);
  }
  if (args[0] == "voice-prompt") {
    if (args.size() != 3) {
      err << "usage: vtvrcfg voice-prompt IN.wav OUT.wav\n";
      return 2;
    }
    return MakePrompt(args[1], args[2], fs, err);
  }
  return -1;
}

}  // namespace vtvr
