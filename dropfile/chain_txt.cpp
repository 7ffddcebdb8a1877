// Not built yet.
#include "dropfile/kinds.h"
void ReadChainTxt() {}
