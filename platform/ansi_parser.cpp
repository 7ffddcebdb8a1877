#include "platform/ansi_parser.h"

namespace platform {
namespace {

constexpr uint8_t kEsc = 27;

constexpr AnsiAction kNone{};

}  // namespace

AnsiAction AnsiParser::Text(uint8_t b) {
  switch (b) {
    case kEsc: state_ = State::Esc; return kNone;
    case 0:
    case 7:
    case 8:
    case 9:
    case 10:
    case 13: return {AnsiAction::Kind::Control, b};
    default:
      // The PC console shows a glyph for every other byte, control codes included.
      return {AnsiAction::Kind::Print, b};
  }
}

void AnsiParser::StartParameter() {
  if (!paramStarted_) {
    paramStarted_ = true;
    paramCount_ = 1;
  }
}

AnsiAction AnsiParser::Feed(uint8_t b) {
  switch (state_) {
    case State::Text: return Text(b);
    case State::Esc:
      if (b == '[') {
        state_ = State::Csi;
        paramCount_ = 0;
        paramStarted_ = false;
        privateMarker_ = false;
        intermediate_ = false;
        std::fill(std::begin(params_), std::end(params_), 0);
        return kNone;
      }
      if (b == kEsc) return kNone;  // ESC ESC: the second one starts the sequence
      if (b >= 0x20 && b <= 0x2F) {
        state_ = State::EscIntermediate;
        return kNone;
      }
      state_ = State::Text;
      if (b >= 0x30 && b <= 0x7E) return kNone;  // a two-byte escape we do not act on
      return Text(b);                            // anything else ends the sequence and is itself
    case State::EscIntermediate:
      if (b >= 0x20 && b <= 0x2F) return kNone;
      if (b == kEsc) {
        state_ = State::Esc;
        return kNone;
      }
      state_ = State::Text;
      if (b >= 0x30 && b <= 0x7E) return kNone;
      return Text(b);
    case State::Csi:
      if (b >= '0' && b <= '9') {
        StartParameter();
        // Parameters past the bound are read and dropped.
        if (paramCount_ <= kMaxParams) {
          int& p = params_[paramCount_ - 1];
          p = std::min(p * 10 + (b - '0'), kMaxParamValue);
        }
        return kNone;
      }
      if (b == ';') {
        StartParameter();
        if (paramCount_ <= kMaxParams) ++paramCount_;
        return kNone;
      }
      if (b >= 0x3A && b <= 0x3F) {  // ":" and "<=>?": private forms
        privateMarker_ = true;
        return kNone;
      }
      if (b >= 0x20 && b <= 0x2F) {
        intermediate_ = true;
        return kNone;
      }
      if (b >= 0x40 && b <= 0x7E) {
        state_ = State::Text;
        return {AnsiAction::Kind::Csi, b};
      }
      if (b == kEsc) {
        state_ = State::Esc;
        return kNone;
      }
      // A control or 8-bit byte cuts the sequence short and is itself, so a broken
      // sequence never eats the text after it.
      state_ = State::Text;
      return Text(b);
  }
  return kNone;
}

}  // namespace platform
