#include "term/put_text.h"

#include <vector>

#include "dropfile/caller_record.h"
#include "platform/banner.h"
#include "platform/console.h"
#include "serial/serial.h"
#include "serial/wait.h"
#include "term/screen_copy.h"
#include "term/status.h"

namespace {

constexpr char kEsc = '\x1b';
const std::string kReset = "\x1b[0m";

// The mark-up's marker characters: plain colour, and the "*" (normal intensity) twin.
int MarkerColour(char ch) {
  switch (ch) {
    case '~': return 9;
    case '`': return 10;
    case '@': return 11;
    case '^': return 12;
    case '|': return 13;
    case '{': return 14;
    case '}': return 15;
    default: return -1;
  }
}

// The text with its mark-up rewritten: each character of the text either stays or
// is removed (a marker and its prefix), and colour codes are inserted in the gaps
// between characters. Rewriting the spans leftmost first never needs to look back:
// a marker with no later copy keeps none, and a span's closing marker is the next
// copy of its opening one. So one pass over the text does it, in linear time.
struct Marked {
  std::string text;
  std::vector<bool> removed;
  std::vector<std::string> before;  // codes in the gap before character k (k = size: the end)

  explicit Marked(const std::string& t) : text(t), removed(t.size(), false), before(t.size() + 1) {}

  // The character just before `k` in the coloured form, when it is one of the text
  // (not a code) and is `ch`. A removed character always has codes in its place.
  bool TextBefore(size_t k, char ch) const {
    return k >= 1 && before[k].empty() && !removed[k - 1] && text[k - 1] == ch;
  }
  std::string Coloured(const std::string& ownCode) const {
    std::string out = ownCode;
    for (size_t k = 0; k <= text.size(); ++k) {
      out += before[k];
      if (k < text.size() && !removed[k]) out += text[k];
    }
    return out;
  }
  // Keeps the first `width` characters that show; the codes stay, so the colours
  // of what is kept are as before.
  void Cut(size_t width) {
    size_t shown = 0;
    for (size_t k = 0; k < text.size(); ++k)
      if (!removed[k] && ++shown > width) removed[k] = true;
  }
  // The plain form is exactly the text that stays, so it always shows what the
  // coloured form shows.
  std::string Plain() const {
    std::string p;
    for (size_t k = 0; k < text.size(); ++k)
      if (!removed[k]) p += text[k];
    return p;
  }
};

// Rewrites every span of the mark-up into colour codes; the call's own colour
// resumes after each span, also after one nested in another.
void ApplyMarkup(Marked& m, int16_t background, const std::string& ownCode) {
  const size_t n = m.text.size();
  // The next copy of each marker character, found from the end.
  std::vector<size_t> next(n, std::string::npos);
  size_t last[128];
  for (size_t& v : last) v = std::string::npos;
  for (size_t k = n; k-- > 0;) {
    unsigned char c = static_cast<unsigned char>(m.text[k]);
    if (c >= 128 || MarkerColour(static_cast<char>(c)) < 0) continue;
    next[k] = last[c];
    last[c] = k;
  }
  for (size_t i = 0; i < n; ++i) {
    if (m.removed[i] || next[i] == std::string::npos) continue;
    const size_t j = next[i];
    int colour = MarkerColour(m.text[i]);
    bool spanBlinks = false;
    size_t prefix = 0;
    const bool star1 = m.TextBefore(i, '*'), pct1 = m.TextBefore(i, '%');
    if ((star1 && m.TextBefore(i - 1, '%')) || (pct1 && m.TextBefore(i - 1, '*'))) {
      prefix = 2;
      colour -= 8;
      spanBlinks = true;
    } else if (star1) {
      prefix = 1;
      colour -= 8;
    } else if (pct1) {
      prefix = 1;
      spanBlinks = true;
    }
    for (size_t k = i - prefix; k <= i; ++k) m.removed[k] = true;
    m.before[i - prefix] += kReset + ColourCode(static_cast<int16_t>(colour), background, spanBlinks);
    m.removed[j] = true;
    m.before[j] += kReset + ownCode;
  }
}

std::string ApplyCase(std::string text, int16_t letterCase) {
  // DOS case conversion touches the ASCII letters only.
  for (char& c : text) {
    if (letterCase == 1 && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (letterCase == -1 && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

int16_t Clamp(int v, int lo, int hi) { return static_cast<int16_t>(v < lo ? lo : v > hi ? hi : v); }

int plainHolds = 0;

}  // namespace

AnsiColourParts AnsiColour(int16_t foreground, int16_t background) {
  static const char* const kFore[16] = {"[0;30;", "[0;34;", "[0;32;", "[0;36;", "[0;31;", "[0;35;", "[0;33;", "[0;37;",
                                        "[1;30;", "[1;34;", "[1;32;", "[1;36;", "[1;31;", "[1;35;", "[1;33;", "[1;37;"};
  static const char* const kBack[8] = {"40m", "44m", "42m", "46m", "41m", "45m", "43m", "47m"};
  if (caller.colourRemote == 0) return {std::string(1, kEsc) + "[1;37;", "40m"};
  const char* fore = foreground >= 0 && foreground <= 15 ? kFore[foreground] : kFore[15];
  const char* back = background >= 1 && background <= 7 ? kBack[background] : kBack[0];
  return {std::string(1, kEsc) + fore, back};
}

std::string ColourCode(int16_t foreground, int16_t background, bool blink) {
  AnsiColourParts parts = AnsiColour(foreground, background);
  std::string code = parts.fore + parts.back;
  if (!blink) return code;
  std::string blinking = code;
  blinking[2] = '5';
  // A bright colour keeps its bold and adds blink; the intensity digit says which
  // (also for numbers outside the table, which fall back to bright white).
  return code[2] == '0' ? blinking : code + blinking;
}

void SendToCaller(const std::string& bytes) {
  if (caller.localMode != 0 || plainHolds > 0) return;
  SerialSendString(bytes);
  ServeCarrierEvent();
}

PlainCallerHold::PlainCallerHold() : held(caller.ansiRemote != -1) {
  if (held) ++plainHolds;
}

PlainCallerHold::~PlainCallerHold() {
  if (held) --plainHolds;
}

PlainCallerRelease::PlainCallerRelease() : holds(plainHolds) { plainHolds = 0; }

PlainCallerRelease::~PlainCallerRelease() { plainHolds = holds; }

void SayToPlainCaller(const std::string& text, bool lineEnd, bool literal) {
  if (caller.ansiRemote == -1 || caller.localMode != 0) return;
  Marked form(text);
  if (!literal) ApplyMarkup(form, 0, "");
  SerialSendString(form.Plain() + (lineEnd ? caller.lineEnd : std::string()));
  ServeCarrierEvent();
}

namespace {

void PutTextCut(const std::string& rawText, int16_t foreground, int16_t background, int16_t blink, int16_t bell,
                int16_t row, int16_t column, int16_t lineFeeds, int16_t centre, int16_t letterCase, size_t width) {
  if (row != 0) caller.cursorRow = row;
  if (column != 0) caller.cursorColumn = column;
  const std::string text = ApplyCase(rawText, letterCase);

  const std::string ownCode = ColourCode(foreground, background, blink != 0);
  Marked form(text);
  if (caller.literalNext == 0) ApplyMarkup(form, background, ownCode);
  form.Cut(width);
  const std::string plain = form.Plain();

  caller.cursorRow = Clamp(caller.cursorRow, 1, 23);
  caller.cursorColumn = Clamp(caller.cursorColumn, 1, 80);
  if (centre == 1 && plain.size() <= 80) {
    int d = 80 - static_cast<int>(plain.size());
    caller.cursorColumn = static_cast<int16_t>(d > 1 ? d / 2 : 1);
  }

  std::string out;
  if (caller.ansiRemote == -1) {
    out =
        std::string(1, kEsc) + "[" + std::to_string(caller.cursorRow) + ";" + std::to_string(caller.cursorColumn) + "f";
    out += caller.colourRemote == -1 ? form.Coloured(ownCode) : plain;
    out += kReset;
  } else {
    out = plain;
  }

  DrawOutput([&](platform::Screen& s) {
    s.Locate(caller.cursorRow, caller.cursorColumn);
    s.Write(out);
  });
  if (caller.localMode == 0) {
    if (bell != 0) out += '\a';
    if (!out.empty()) SendToCaller(out);
  }

  caller.cursorColumn = Clamp(caller.cursorColumn + static_cast<int>(plain.size()), 1, 80);
  if (lineFeeds != 0) NewLines(1);

  platform::LocalScreen().SetColour(MakeAttribute(15, 0));
  caller.literalNext = 0;
  DrawStatusLines(2);
}

}  // namespace

void PutText(const std::string& text, int16_t foreground, int16_t background, int16_t blink, int16_t bell, int16_t row,
             int16_t column, int16_t lineFeeds, int16_t centre, int16_t letterCase) {
  PutTextCut(text, foreground, background, blink, bell, row, column, lineFeeds, centre, letterCase, std::string::npos);
}

void PutField(const std::string& text, int width, int16_t foreground, int16_t row, int16_t column) {
  PutTextCut(text, foreground, 0, 0, 0, row, column, 0, 0, 0, width > 0 ? static_cast<size_t>(width) : 0);
}

void NewLines(int16_t count) {
  if (count < 1) return;
  for (int k = 0; k < count; ++k) {
    if (caller.localMode == 0) SendToCaller(caller.lineEnd);
    DrawOutput([](platform::Screen& s) { s.NewLine(); });
    const int next = caller.cursorRow + 1;  // a file display may have run it past 23
    caller.cursorRow = static_cast<int16_t>(next > 23 ? 23 : next);
    if (next > 23) {
      if (caller.localMode == 0 && caller.lastInput != "\r") SendToCaller(caller.lineEnd);
    }
  }
  caller.cursorColumn = 1;
}
