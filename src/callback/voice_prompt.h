#pragma once
// The spoken prompt of the voice call-back. The user agent's file source
// plays 8 kHz mono 16-bit WAV only and hangs the call up when the file
// ends, so the door gives it, per call, the prompt repeated with pauses for
// as long as the caller may take to key the code.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vtvr {

inline constexpr int kPromptRate = 8000;

struct WavAudio {
  int rate = 0;
  std::vector<std::int16_t> samples;  // mono
};

// A RIFF WAVE file of 16-bit PCM, one channel, read field by field: the
// "fmt " chunk (format 1, channels, rate, bits) and the "data" chunk, other
// chunks skipped. False with `why` for anything else.
bool ReadWav(std::string_view bytes, WavAudio& out, std::string& why);

// The samples at 8 kHz (averaged over each output sample's span, which
// keeps speech clear without a filter design).
std::vector<std::int16_t> ResampleTo8k(const WavAudio& audio);

// A WAV file of 16-bit mono PCM at `rate`.
std::string EncodeWav(const std::vector<std::int16_t>& samples, int rate);

// The prompt (8 kHz) over and over, `pauseSeconds` of silence after each,
// until at least `seconds` are filled.
std::vector<std::int16_t> RepeatedPrompt(const std::vector<std::int16_t>& prompt, double pauseSeconds, double seconds);

}  // namespace vtvr
