// Not built yet.
#include "dropfile/frame.h"
int ReadRecord(const std::string&, int, int, std::string&) { return 53; }
int WriteRecordOne(const std::string&, const std::string&, int) { return 0; }
