// fft/fft_tablefree.h: the transforms of the swap program, without tables.
//
// Same definitions, layouts and conventions as fft/fft.h (lengths n in doubles, powers of two,
// complex point j at a[2j], a[2j+1], unnormalised), but no table, no work area and no memory
// besides the data array; twiddle factors are computed as the transforms run. No state is kept
// between calls and any length may follow any other.
#pragma once

namespace fft {
namespace tablefree {

// Complex DFT of n/2 points, as fft::cfttrans.
void cfttrans(int n, int sgn, double *a);

// Real DFT of n values, as fft::rfttrans (forward then backward multiplies by n/2).
void rfttrans(int n, int sgn, double *a);

// Cosine and sine transforms of types II/III, as fft::dcttrans and fft::dsttrans.
void dcttrans(int n, int sgn, double *a);
void dsttrans(int n, int sgn, double *a);

// Cosine and sine transforms of type I on a[0..n], in place without a work array,
// as fft::dct1trans and fft::dst1trans.
void dct1trans(int n, double *a);
void dst1trans(int n, double *a);

}  // namespace tablefree
}  // namespace fft
