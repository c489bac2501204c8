// mp/text.cpp: the text conversions over 32-bit digits (in-memory program).
#include "mp/text_impl.h"

MP_INSTANTIATE_TEXT(int32_t)
