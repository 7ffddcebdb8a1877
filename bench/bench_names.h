// The players' names of the score benchmarks: of every length from 1 to 30 bytes (a
// door server's callers are "[TAG]handle", up to 25), every seventh ending in a dot
// ("John Smith Jr."), all different.
#pragma once

#include <cstddef>
#include <string>

inline std::string BenchName(size_t p) {
  std::string name;
  for (size_t v = p;; v /= 36) {
    name += "0123456789abcdefghijklmnopqrstuvwxyz"[v % 36];
    if (v < 36) break;
  }
  const bool dotted = p % 7 == 3;
  const size_t length = 1 + p * 7919 % 30 - (dotted ? 1 : 0);
  if (name.size() < length) name += ' ';
  while (name.size() < length) name += static_cast<char>('A' + name.size());
  if (dotted) name += '.';
  return name;
}
