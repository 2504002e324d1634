#include "callback/voice_prompt.h"

#include <gtest/gtest.h>

namespace vtvr {
namespace {

TEST(VoicePromptTest, AWrittenWavReadsBackSampleForSample) {
  const std::vector<std::int16_t> samples = {0, 1, -1, 32767, -32768, 1234};
  WavAudio audio;
  std::string why;
  ASSERT_TRUE(ReadWav(EncodeWav(samples, 8000), audio, why)) << why;
  EXPECT_EQ(audio.rate, 8000);
  EXPECT_EQ(audio.samples, samples);
  EXPECT_EQ(EncodeWav(samples, 8000).size(), 44u + 2 * samples.size());
}

// espeak-ng writes 22050 Hz mono with a data size it could not know yet
// (0x7ffff000 when it writes to a pipe): the chunk is taken as far as it goes.
TEST(VoicePromptTest, OtherRatesAreResampledAndAnOpenDataSizeIsRead) {
  std::string wav = EncodeWav(std::vector<std::int16_t>(22050, 100), 22050);
  wav[40] = '\x00', wav[41] = '\xf0', wav[42] = '\xff', wav[43] = '\x7f';
  WavAudio audio;
  std::string why;
  ASSERT_TRUE(ReadWav(wav, audio, why)) << why;
  const std::vector<std::int16_t> out = ResampleTo8k(audio);
  EXPECT_EQ(out.size(), 8000u);
  EXPECT_EQ(out.front(), 100);
}

TEST(VoicePromptTest, WhatTheFileSourceCannotPlayIsRefused) {
  std::string stereo = EncodeWav({1, 2, 3, 4}, 8000);
  stereo[22] = 2;
  std::string eightBit = EncodeWav({1, 2}, 8000);
  eightBit[34] = 8;
  std::string empty = EncodeWav({}, 8000);
  for (const std::string& bad : {stereo, eightBit, empty, std::string("RIFF"), std::string(100, 'x')}) {
    WavAudio audio;
    std::string why;
    EXPECT_FALSE(ReadWav(bad, audio, why));
    EXPECT_FALSE(why.empty());
  }
}

TEST(VoicePromptTest, ThePromptRepeatsWithPausesUntilTheTimeIsFilled) {
  const std::vector<std::int16_t> prompt(4000, 7);  // half a second
  const std::vector<std::int16_t> out = RepeatedPrompt(prompt, 0.5, 2.5);
  ASSERT_EQ(out.size(), 24000u);  // three rounds of 1 s
  EXPECT_EQ(out[0], 7);
  EXPECT_EQ(out[4000], 0);
  EXPECT_EQ(out[8000], 7);
  EXPECT_TRUE(RepeatedPrompt({}, 0, 5).empty());
}

}  // namespace
}  // namespace vtvr
