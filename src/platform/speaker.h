#pragma once
// The PC speaker of the local console (the alarm beep). An interface so that
// tests hear the tones without sound.
namespace vtvr {

class Speaker {
 public:
  virtual ~Speaker() = default;
  virtual void Tone(int hertz, int milliseconds) = 0;
  virtual void Silence() = 0;
};

}  // namespace vtvr
