// Not built yet.
#include "serial/line_devices.h"
std::unique_ptr<LineDevice> OpenRealLine(int, std::string& error) { error = "not built yet"; return nullptr; }
