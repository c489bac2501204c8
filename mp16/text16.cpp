// mp16/text16.cpp: the text conversions over 16-bit digits (swap program).
#include "mp/text_impl.h"

MP_INSTANTIATE_TEXT(int16_t)
