// swap/swap_file_more.h: streamed passes over swap files that neither program calls, with the
// rules of swap/swap_file.h. They serve the tests and the benchmarks.
#pragma once

#include "swap/swap_file.h"

namespace mpswap {

// tmpfft = the pointwise product of tmpfft and the file. The file is not changed.
void f_swap_cmul(int nfft, const char *f_name, double *tmpfft);

// tmpfft = tmpfft * file 1 + file 2 pointwise (products as f_swap_cmul, then element-wise
// addition of elements 1 .. nfft+1); tmpfft[0] = element 0 of file 2. Neither file is changed.
void f_swap_cmuladd(int nfft, double *tmpfft, const char *f_name1, const char *f_name2);

}  // namespace mpswap
