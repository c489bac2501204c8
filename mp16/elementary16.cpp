// mp16/elementary16.cpp: the elementary operations over 16-bit digits (swap program).
#include "mp/elementary_impl.h"

MP_INSTANTIATE_ELEMENTARY(int16_t)
