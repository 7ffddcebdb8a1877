// Not built yet.
#include "term/probe.h"
void ProbeTerminal() {}
