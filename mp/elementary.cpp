// mp/elementary.cpp: the elementary operations over 32-bit digits (in-memory program).
#include "mp/elementary_impl.h"

MP_INSTANTIATE_ELEMENTARY(int32_t)
