// The colour mark-up rewritten the plain way: find the first marker that occurs again
// later, rebuild the whole coloured form around that span, start again from the
// front. Quadratic in the number of spans; kept as the yardstick for the benchmark
// and as an independent oracle for the tests.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "term/put_text.h"

// The coloured form (starting with `ownCode`) and the plain form of `text`.
inline std::pair<std::string, std::string> QuadraticMarkup(const std::string& text, int16_t background,
                                                           const std::string& ownCode) {
  const std::string markers = "~`@^|{}";
  const std::string reset = "\x1b[0m";
  auto colourOf = [&](char c) { return 9 + static_cast<int>(markers.find(c)); };
  auto isMarker = [&](char c) { return c != '\0' && markers.find(c) != std::string::npos; };
  std::string bytes = ownCode + text;
  std::vector<bool> isText(ownCode.size(), false);
  isText.resize(bytes.size(), true);
  auto textAt = [&](size_t k, char ch) { return k < bytes.size() && isText[k] && bytes[k] == ch; };
  for (;;) {
    size_t i = std::string::npos, j = 0;
    for (size_t k = 0; k < bytes.size() && i == std::string::npos; ++k) {
      if (!isText[k] || !isMarker(bytes[k])) continue;
      for (size_t l = k + 1; l < bytes.size(); ++l)
        if (textAt(l, bytes[k])) {
          i = k;
          j = l;
          break;
        }
    }
    if (i == std::string::npos) break;
    int colour = colourOf(bytes[i]);
    bool blinks = false;
    size_t prefix = 0;
    auto before = [&](size_t back, char ch) { return i >= back && textAt(i - back, ch); };
    if ((before(2, '%') && before(1, '*')) || (before(2, '*') && before(1, '%'))) {
      prefix = 2;
      colour -= 8;
      blinks = true;
    } else if (before(1, '*')) {
      prefix = 1;
      colour -= 8;
    } else if (before(1, '%')) {
      prefix = 1;
      blinks = true;
    }
    const std::string open = reset + ColourCode(static_cast<int16_t>(colour), background, blinks);
    const std::string close = reset + ownCode;
    std::string nb = bytes.substr(0, i - prefix) + open + bytes.substr(i + 1, j - i - 1) + close + bytes.substr(j + 1);
    std::vector<bool> nt(isText.begin(), isText.begin() + static_cast<long>(i - prefix));
    nt.insert(nt.end(), open.size(), false);
    nt.insert(nt.end(), isText.begin() + static_cast<long>(i + 1), isText.begin() + static_cast<long>(j));
    nt.insert(nt.end(), close.size(), false);
    nt.insert(nt.end(), isText.begin() + static_cast<long>(j + 1), isText.end());
    bytes = std::move(nb);
    isText = std::move(nt);
  }
  std::string plain;
  for (size_t k = 0; k < bytes.size(); ++k)
    if (isText[k]) plain += bytes[k];
  return {bytes, plain};
}
