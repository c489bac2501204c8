// mp16/fft_mul16.cpp: the conversions between numbers and transform arrays over 16-bit digits
// (swap program).
#include "mp/fft_mul_impl.h"

MP_INSTANTIATE_FFT_CONVERSIONS(int16_t)
