#pragma once
namespace vtvr {

class Speaker {
 public:
  virtual ~Speaker() = default;
  virtual void Tone(int hertz, int milliseconds) = 0;
  virtual void Silence() = 0;
};

}  // namespace vtvr
