// Not built yet.
#include "serial/serial.h"
void SerialInstallSignalHandlers() {}
int SerialSignalFd() { return -1; }
bool SerialHangupSignalled() { return false; }
void SerialResetSignalled() {}
