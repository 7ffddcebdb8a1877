// The mark of a name the kit's shared library exports; everything else in it is hidden.
#pragma once

#if defined(__GNUC__) || defined(__clang__)
#define TUMBLER_API __attribute__((visibility("default")))
#else
#define TUMBLER_API
#endif
