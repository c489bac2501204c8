// tests/support/mp_oracle.h: exact and high-precision oracles for mp numbers (GMP and MPFR),
// builders for test operands, and the repetition scale of randomized tests.
//
// Header-only; works for both digit types through the layout helpers of mp/number.h.
#pragma once

#include <gmp.h>
#include <mpfr.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <random>
#include <string>
#include <vector>

#include "mp/number.h"

namespace oracle {

// Randomized tests run repeat() times their base count; PI_TEST_REPEAT scales it (default 1).
inline int repeat() {
  const char *s = std::getenv("PI_TEST_REPEAT");
  int r = s ? std::atoi(s) : 1;
  return r > 0 ? r : 1;
}

// A number of n digits (plus a guard word after the block, preset to kGuard) built from its
// sign, exponent and leading digits; the other digits are 0.
constexpr int kGuard = 0x5a5a;

template <class Digit>
std::vector<Digit> make(int n, int sign, int exponent, std::initializer_list<long> digits) {
  std::vector<Digit> x(mp_elements<Digit>(n) + 1, Digit(0));
  x.back() = Digit(kGuard);
  mp_set_sign(x.data(), sign);
  mp_set_exponent(x.data(), exponent);
  int i = 0;
  for (long d : digits) {
    if (i < n) mp_digits(x.data())[i] = Digit(d);
    i++;
  }
  return x;
}

// True if the guard word after a number made by make() is intact.
template <class Digit>
bool guard_intact(const std::vector<Digit> &x) {
  return x.back() == Digit(kGuard);
}

// A random normalised number: digits uniform in [0, radix), d0 non-zero, sign +-1,
// exponent in [-emax, emax].
template <class Digit>
std::vector<Digit> random_number(int n, int radix, std::mt19937_64 &rng, int emax = 3) {
  std::vector<Digit> x = make<Digit>(n, 1, 0, {});
  std::uniform_int_distribution<int> dig(0, radix - 1), lead(1, radix - 1), ex(-emax, emax),
      sg(0, 1);
  Digit *d = mp_digits(x.data());
  d[0] = Digit(lead(rng));
  for (int i = 1; i < n; i++) d[i] = Digit(dig(rng));
  mp_set_sign(x.data(), sg(rng) ? 1 : -1);
  mp_set_exponent(x.data(), ex(rng));
  return x;
}

// The exact value of an mp number as a rational.
template <class Digit>
void to_mpq(mpq_t out, int n, int radix, const Digit *x) {
  mpz_t num, scale;
  mpz_init_set_ui(num, 0);
  mpz_init(scale);
  const Digit *d = mp_digits(x);
  for (int i = 0; i < n; i++) {
    mpz_mul_ui(num, num, (unsigned long)radix);
    mpz_add_ui(num, num, (unsigned long)(int32_t)d[i]);
  }
  if (mp_sign(x) < 0) mpz_neg(num, num);
  long e = long(mp_exponent(x)) - (n - 1);  // weight of the last digit
  mpq_set_z(out, num);
  if (e >= 0) {
    mpz_ui_pow_ui(scale, (unsigned long)radix, (unsigned long)e);
    mpz_mul(mpq_numref(out), mpq_numref(out), scale);
  } else {
    mpz_ui_pow_ui(scale, (unsigned long)radix, (unsigned long)(-e));
    mpz_mul(mpq_denref(out), mpq_denref(out), scale);
  }
  mpq_canonicalize(out);
  mpz_clear(num);
  mpz_clear(scale);
}

// The value of an mp number rounded to out's precision.
template <class Digit>
void to_mpfr(mpfr_t out, int n, int radix, const Digit *x) {
  mpq_t q;
  mpq_init(q);
  to_mpq(q, n, radix, x);
  mpfr_set_q(out, q, MPFR_RNDN);
  mpq_clear(q);
}

// |x - ref| in units of the last digit of x (radix^(exponent(x) - n + 1)); for a zero x the
// unit is radix^(-n + 1). ref should carry a few dozen bits more than x.
template <class Digit>
double error_units(int n, int radix, const Digit *x, const mpfr_t ref) {
  mpfr_prec_t prec = mpfr_get_prec(ref) + 64;
  mpq_t q;
  mpq_init(q);
  to_mpq(q, n, radix, x);
  mpfr_t v, unit;
  mpfr_init2(v, prec);
  mpfr_init2(unit, prec);
  mpfr_set_q(v, q, MPFR_RNDN);
  mpfr_sub(v, v, ref, MPFR_RNDN);
  mpfr_abs(v, v, MPFR_RNDN);
  long e = (mp_sign(x) != 0 ? long(mp_exponent(x)) : 0) - (n - 1);
  mpfr_set_ui(unit, (unsigned long)radix, MPFR_RNDN);
  mpfr_pow_si(unit, unit, e, MPFR_RNDN);
  mpfr_div(v, v, unit, MPFR_RNDN);
  double r = mpfr_get_d(v, MPFR_RNDN);
  mpfr_clear(v);
  mpfr_clear(unit);
  mpq_clear(q);
  return r;
}

// Bits of precision that n digits of the radix need, with a margin.
inline mpfr_prec_t bits_for(int n, int radix) {
  return mpfr_prec_t(std::ceil(n * std::log2(double(radix)))) + 128;
}

// The mp number of n digits nearest below |v| in magnitude (digits truncated), with v's sign.
template <class Digit>
std::vector<Digit> from_mpfr(int n, int radix, const mpfr_t v) {
  std::vector<Digit> x = make<Digit>(n, 0, 0, {});
  if (mpfr_zero_p(v)) return x;
  mpfr_prec_t prec = mpfr_get_prec(v) + 64;
  mpfr_t t, r;
  mpfr_init2(t, prec);
  mpfr_init2(r, prec);
  mpfr_abs(t, v, MPFR_RNDN);
  // exponent e with radix^e <= |v| < radix^(e+1)
  long e = long(std::floor(mpfr_get_d(t, MPFR_RNDZ) > 0
                               ? (double(mpfr_get_exp(t)) * std::log10(2.0)) / std::log10(double(radix))
                               : 0.0));
  for (;;) {  // correct the estimate
    mpfr_set_ui(r, (unsigned long)radix, MPFR_RNDN);
    mpfr_pow_si(r, r, e, MPFR_RNDN);
    if (mpfr_cmp(t, r) < 0) { e--; continue; }
    mpfr_mul_ui(r, r, (unsigned long)radix, MPFR_RNDN);
    if (mpfr_cmp(t, r) >= 0) { e++; continue; }
    break;
  }
  mpfr_set_ui(r, (unsigned long)radix, MPFR_RNDN);
  mpfr_pow_si(r, r, -e, MPFR_RNDN);
  mpfr_mul(t, t, r, MPFR_RNDN);  // in [1, radix)
  Digit *d = mp_digits(x.data());
  for (int i = 0; i < n; i++) {
    long digit = mpfr_get_si(t, MPFR_RNDZ);
    d[i] = Digit(digit);
    mpfr_sub_si(t, t, digit, MPFR_RNDN);
    mpfr_mul_ui(t, t, (unsigned long)radix, MPFR_RNDN);
  }
  mp_set_sign(x.data(), mpfr_sgn(v) > 0 ? 1 : -1);
  mp_set_exponent(x.data(), int32_t(e));
  mpfr_clear(t);
  mpfr_clear(r);
  return x;
}

// "3." followed by the first count decimal digits of pi after the point (truncated).
inline std::string pi_text(size_t count) {
  mpfr_t pi;
  mpfr_init2(pi, mpfr_prec_t(double(count) * 3.3219280948873626) + 128);
  mpfr_const_pi(pi, MPFR_RNDN);
  mpfr_exp_t ex;
  char *s = mpfr_get_str(nullptr, &ex, 10, count + 1, pi, MPFR_RNDZ);
  std::string out = std::string("3.") + (s + 1);
  mpfr_free_str(s);
  mpfr_clear(pi);
  return out;
}

}  // namespace oracle
