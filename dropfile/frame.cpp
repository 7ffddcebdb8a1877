// Not built yet.
#include "dropfile/frame.h"
void CheckDropFileExists(const std::string&, int16_t) {}
std::vector<std::string> ReadDropLines(const std::string&, int count, bool, bool, int16_t) { return std::vector<std::string>(static_cast<size_t>(count)); }
void WriteDropLines(const std::string&, const std::vector<std::string>&, int16_t) {}
std::string TrimBlanks(const std::string& t) { return t; }
double NumericValue(const std::string&) { return 0; }
int16_t Number16(const std::string&) { return 0; }
int32_t Number32(const std::string&) { return 0; }
std::string Decimal(int64_t v) { return std::to_string(v); }
void WriteDropFile() {}
std::string DropPathOnDisk(const std::string& p) { return p; }
