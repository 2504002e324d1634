/*
 * Turns the bytes of a WAV file into samples for a call, and samples back into a WAV file. ReadWav
 * takes the sound out, ResampleTo8k brings it to kPromptRate, and RepeatedPrompt lays it end to
 * end with pauses until a wanted length is filled; EncodeWav goes the other way and builds the
 * header itself. The functions share no state. Numbers are read and written byte by byte, lowest
 * first, so the byte order of the machine does not matter.
 */
#include "callback/voice_prompt.h"

#include <algorithm>

namespace vtvr {

namespace {

// The caller must make sure that four bytes are there. The casts to unsigned char keep a byte of
// 0x80 or more from spreading its sign over the higher bits.
std::uint32_t U32(std::string_view b, std::size_t at) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
}

std::uint16_t U16(std::string_view b, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8);
}

void Put32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

void Put16(std::string& out, std::uint16_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>(v >> 8);
}

}  // namespace

// Walks the chunks and skips those it does not know. The format must come before the sound, and
// nothing after the first data chunk is read. On failure `why` is set, and no samples from an
// earlier use of `out` remain.
bool ReadWav(std::string_view b, WavAudio& out, std::string& why) {
  out = WavAudio();
  if (b.size() < 12 || b.substr(0, 4) != "RIFF" || b.substr(8, 4) != "WAVE") {
    why = "not a WAV file";
    return false;
  }
  bool haveFormat = false;
  std::size_t at = 12;
  // Eight bytes for the chunk's id and size must be left. This also keeps body within the file, so
  // the subtraction below cannot wrap.
  while (at + 8 <= b.size()) {
    const std::string_view id = b.substr(at, 4);
    const std::uint32_t size = U32(b, at + 4);
    const std::size_t body = at + 8;
    // A data chunk cut short (a stream's writer leaves its size open) is
    // taken as far as it goes.
    const std::size_t avail = std::min<std::size_t>(size, b.size() - body);
    if (id == "fmt ") {
      if (avail < 16) break;
      const std::uint16_t format = U16(b, body);
      const std::uint16_t channels = U16(b, body + 2);
      const std::uint32_t rate = U32(b, body + 4);
      const std::uint16_t bits = U16(b, body + 14);
      if (format != 1 || channels != 1 || bits != 16 || rate < 4000 || rate > 192000) {
        why = "the WAV file must be 16-bit PCM, one channel (it has format " + std::to_string(format) + ", " +
              std::to_string(channels) + " channels, " + std::to_string(bits) + " bits)";
        return false;
      }
      out.rate = static_cast<int>(rate);
      haveFormat = true;
    } else if (id == "data") {
      if (!haveFormat) break;
      out.samples.reserve(avail / 2);
      // An odd last byte is dropped: 5 bytes give the samples at 0 and 2.
      for (std::size_t i = 0; i + 1 < avail; i += 2) out.samples.push_back(static_cast<std::int16_t>(U16(b, body + i)));
      if (out.samples.empty()) {
        why = "the WAV file holds no sound";
        return false;
      }
      return true;
    }
    // Chunks are padded to an even length, which their size does not count: a body at 20 with size
    // 5 puts the next chunk at 26.
    at = body + size + (size & 1u);
    // A size beyond the whole file ends the walk, as the sum above could have wrapped where size_t
    // has 32 bits.
    if (size > b.size()) break;
  }
  why = "the WAV file has no format and sound chunks";
  return false;
}

// Each output sample is the mean of the input samples in its time slot. From 16000 Hz the step is
// 2, so output 3 averages inputs 6 and 7.
std::vector<std::int16_t> ResampleTo8k(const WavAudio& audio) {
  if (audio.rate == kPromptRate || audio.rate <= 0) return audio.samples;
  std::vector<std::int16_t> out;
  const double step = static_cast<double>(audio.rate) / kPromptRate;
  const std::size_t n = audio.samples.size();
  const std::size_t count = static_cast<std::size_t>(static_cast<double>(n) / step);
  out.reserve(count);
  for (std::size_t k = 0; k < count; ++k) {
    std::size_t from = static_cast<std::size_t>(static_cast<double>(k) * step);
    std::size_t to = static_cast<std::size_t>(static_cast<double>(k + 1) * step);
    if (to > n) to = n;
    // Below 8 kHz a slot can be empty, and this gives it one sample: at 4000 Hz each input is used
    // twice. It also keeps the division below from dividing by zero.
    if (to <= from) to = from + 1;
    long sum = 0;
    for (std::size_t i = from; i < to && i < n; ++i) sum += audio.samples[i];
    // Without the cast the unsigned length would make a negative sum a huge positive one.
    out.push_back(static_cast<std::int16_t>(sum / static_cast<long>(to - from)));
  }
  return out;
}

std::string EncodeWav(const std::vector<std::int16_t>& samples, int rate) {
  const std::uint32_t dataBytes = static_cast<std::uint32_t>(samples.size() * 2);
  std::string out;
  out.reserve(44 + dataBytes);
  out += "RIFF";
  // Counts what follows these first 8 bytes: 8000 samples are 16000 bytes of sound, so 16036
  // stands here and the file has 16044.
  Put32(out, 36 + dataBytes);
  out += "WAVEfmt ";
  Put32(out, 16);
  Put16(out, 1);  // PCM
  Put16(out, 1);  // one channel
  Put32(out, static_cast<std::uint32_t>(rate));
  Put32(out, static_cast<std::uint32_t>(rate) * 2);
  Put16(out, 2);   // bytes a frame
  Put16(out, 16);  // bits
  out += "data";
  Put32(out, dataBytes);
  for (std::int16_t s : samples) Put16(out, static_cast<std::uint16_t>(s));
  return out;
}

// Adds whole rounds only, so the result may run past the wanted length. A 4-second prompt with a
// 2-second pause needs 11 rounds to fill 65 seconds, which makes 66.
std::vector<std::int16_t> RepeatedPrompt(const std::vector<std::int16_t>& prompt, double pauseSeconds,
                                         double seconds) {
  const std::size_t want = static_cast<std::size_t>(seconds * kPromptRate);
  const std::size_t pause = static_cast<std::size_t>(pauseSeconds * kPromptRate);
  std::vector<std::int16_t> out;
  out.reserve(want + prompt.size() + pause);
  while (out.size() < want) {
    out.insert(out.end(), prompt.begin(), prompt.end());
    out.insert(out.end(), pause, 0);
    // Such a round adds nothing, and the loop would never end. An empty prompt with a pause gives
    // plain silence.
    if (prompt.empty() && pause == 0) break;
  }
  return out;
}

}  // namespace vtvr
