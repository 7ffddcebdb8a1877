// A labelled row of a table of cases: the bytes that go in and those that must come out.
#pragma once

#include <string>

namespace testing_support {

struct BytesCase {
  const char* label;
  std::string in;
  std::string out;
};

}  // namespace testing_support
