// The door's pauses and what it does before every wait, on the caller's line.
#pragma once
#include <cstdint>

// The door is about to wait (a key, a pause, the probe, the end): what was
// collected goes to the caller in one write and the console is drawn to match.
void FlushOutput();

void DelaySeconds(int16_t n);  // n x 18 ticks of 1/18.2 s
// The same wait, cut short by a local key.
void DelaySecondsOrKey(int16_t n);

// Raises the carrier loss (CarrierLoss) when its event was raised.
void ServeCarrierEvent();
