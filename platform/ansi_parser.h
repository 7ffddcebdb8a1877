// The syntax of the console's ANSI interpreter, apart from what the sequences do:
// bytes in, one action a byte out (ECMA-48's escape and control sequences, the PC
// console driver's control bytes). It keeps only the state of a sequence split
// across writes; parameters and their number are bounded, so no input grows it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace platform {

struct AnsiAction {
  enum class Kind : uint8_t {
    None,     // a byte inside a sequence, or one that ends a sequence we do not act on
    Print,    // `byte` is a character to show
    Control,  // `byte` is NUL, BEL, BS, TAB, LF or CR
    Csi,      // a control sequence ended with the final byte `byte`
  };
  Kind kind = Kind::None;
  uint8_t byte = 0;
};

class AnsiParser {
 public:
  static constexpr int kMaxParams = 16;
  static constexpr int kMaxParamValue = 9999;

  AnsiAction Feed(uint8_t b);

  // The parameters of the control sequence just ended (0 where one was left out).
  const int* Params() const { return params_; }
  int ParamCount() const { return std::min(paramCount_, kMaxParams); }
  bool PrivateMarker() const { return privateMarker_; }  // "?" and the like
  bool Intermediate() const { return intermediate_; }    // a byte 0x20-0x2F

 private:
  AnsiAction Text(uint8_t b);
  void StartParameter();

  enum class State : uint8_t { Text, Esc, EscIntermediate, Csi } state_ = State::Text;
  int params_[kMaxParams] = {};
  int paramCount_ = 0;
  bool paramStarted_ = false;
  bool privateMarker_ = false;
  bool intermediate_ = false;
};

}  // namespace platform
