// mp16/newton16.cpp: the Newton start values over 16-bit digits (swap program).
#include "mp/newton_impl.h"

MP_INSTANTIATE_NEWTON_INIT(int16_t)
