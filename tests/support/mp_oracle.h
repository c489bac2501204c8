// tests/support/mp_oracle.h: exact and high-precision oracles for mp numbers (GMP and MPFR),
// builders for test operands, and the repetition scale of randomized tests.
//
// Header-only; works for both digit types through the layout helpers of mp/number.h.
#pragma once

#include <gmp.h>
#include <mpfr.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <random>
#include <stdexcept>
#include <sstream>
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

// A number as a test table writes it: sign, exponent and up to kLitDigits leading digits.
constexpr int kLitDigits = 12;
struct Lit {
  int sign;
  int exp;
  long d[kLitDigits];
};

// The number of n digits a Lit stands for (its other digits 0), guarded as make() guards.
template <class Digit>
std::vector<Digit> from_lit(int n, const Lit &x) {
  std::vector<Digit> v = make<Digit>(n, x.sign, x.exp, {});
  for (int i = 0; i < kLitDigits && i < n; i++) mp_digits(v.data())[i] = Digit(x.d[i]);
  return v;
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

// A number's sign, exponent and digits as text, for failure messages.
template <class Digit>
std::string dump(int n, const Digit *x) {
  std::ostringstream s;
  s << "sign " << mp_sign(x) << " exp " << mp_exponent(x) << " [";
  for (int i = 0; i < n; i++) s << (i ? " " : "") << int32_t(mp_digits(x)[i]);
  s << "]";
  return s.str();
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

// An mpq_t that clears itself.
struct Mpq {
  mpq_t v;
  Mpq() { mpq_init(v); }
  ~Mpq() { mpq_clear(v); }
  Mpq(const Mpq &) = delete;
  Mpq &operator=(const Mpq &) = delete;
  operator mpq_ptr() { return v; }
  operator mpq_srcptr() const { return v; }
};

// The integer with base-radix digits d[0] .. d[n-1]. A power-of-ten radix goes through decimal
// text, which GMP converts in subquadratic time (to_mpq is quadratic in n).
template <class Digit>
void digits_mpz(mpz_t out, int n, int radix, const Digit *d) {
  int k = 0;
  long p = 1;
  while (p < radix) p *= 10, k++;
  if (p != radix || n == 0) {
    mpz_set_ui(out, 0);
    for (int i = 0; i < n; i++) {
      mpz_mul_ui(out, out, (unsigned long)radix);
      mpz_add_ui(out, out, (unsigned long)(int32_t)d[i]);
    }
    return;
  }
  std::string text(size_t(n) * size_t(k), '0');
  for (int i = 0; i < n; i++) {
    long v = (int32_t)d[i];
    for (int c = k - 1; c >= 0 && v > 0; c--, v /= 10) text[size_t(i) * k + c] = char('0' + v % 10);
  }
  mpz_set_str(out, text.c_str(), 10);
}

// The exact value of an mp number, as to_mpq, in subquadratic time for a power-of-ten radix.
template <class Digit>
void value_mpq(mpq_t out, int n, int radix, const Digit *x) {
  mpz_t num, scale;
  mpz_init(num);
  mpz_init(scale);
  digits_mpz(num, n, radix, mp_digits(x));
  if (mp_sign(x) < 0) mpz_neg(num, num);
  long e = long(mp_exponent(x)) - (n - 1);
  mpq_set_z(out, num);
  mpz_ui_pow_ui(scale, (unsigned long)radix, (unsigned long)(e >= 0 ? e : -e));
  if (e >= 0)
    mpz_mul(mpq_numref(out), mpq_numref(out), scale);
  else
    mpz_mul(mpq_denref(out), mpq_denref(out), scale);
  mpq_canonicalize(out);
  mpz_clear(num);
  mpz_clear(scale);
}

// |x - ref| in units of the last digit of x, for an exact rational ref (the unit as in
// error_units).
template <class Digit>
double error_units_q(int n, int radix, const Digit *x, const mpq_t ref) {
  mpq_t q, unit;
  mpq_init(q);
  mpq_init(unit);
  value_mpq(q, n, radix, x);
  mpq_sub(q, q, ref);
  mpq_abs(q, q);
  long e = (mp_sign(x) != 0 ? long(mp_exponent(x)) : 0) - (n - 1);
  mpz_ui_pow_ui(mpq_numref(unit), (unsigned long)radix, (unsigned long)(e >= 0 ? e : -e));
  if (e < 0) mpq_inv(unit, unit);
  mpq_div(q, q, unit);
  double r = mpq_get_d(q);
  mpq_clear(q);
  mpq_clear(unit);
  return r;
}

// The exact value of the digits from .. to-1 of x (with their weights and x's sign); the digits
// outside the range count as zero.
template <class Digit>
void digits_mpq(mpq_t out, int n, int radix, const Digit *x, int from, int to) {
  std::vector<Digit> y(mp_elements<Digit>(n), Digit(0));
  mp_set_sign(y.data(), mp_sign(x));
  mp_set_exponent(y.data(), mp_exponent(x));
  for (int i = from < 0 ? 0 : from; i < to && i < n; i++) mp_digits(y.data())[i] = mp_digits(x)[i];
  value_mpq(out, n, radix, y.data());
}

// The FFT work area and tables of the in-memory program, sized for transforms up to nfft
// doubles as the driver sizes them; iwork[0] = 0, so the first transform builds the tables.
struct FftWork {
  std::vector<int> iwork;
  std::vector<double> w;
  explicit FftWork(int nfft)
      : iwork(size_t(std::sqrt(nfft * 0.5)) + 3, 0), w(size_t(nfft / 2 > 2 ? nfft / 2 : 2), 0.0) {}
};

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

// ---- Working directory of tests whose code under test uses relative file names.

// Makes a fresh, empty directory the working directory for its lifetime; on destruction the
// former working directory is restored and the directory is removed with its contents.
class scoped_work_dir {
 public:
  scoped_work_dir() {
    namespace fs = std::filesystem;
    old_ = fs::current_path();
    std::string tmpl = (fs::temp_directory_path() / "pi_test.XXXXXX").string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
    fs::current_path(path_);
  }
  ~scoped_work_dir() {
    std::error_code ec;
    std::filesystem::current_path(old_, ec);
    std::filesystem::remove_all(path_, ec);
  }
  scoped_work_dir(const scoped_work_dir &) = delete;
  scoped_work_dir &operator=(const scoped_work_dir &) = delete;
  const std::filesystem::path &path() const { return path_; }

 private:
  std::filesystem::path old_, path_;
};

// Names of the entries of the working directory, sorted.
inline std::vector<std::string> dir_entries() {
  std::vector<std::string> names;
  for (const auto &e : std::filesystem::directory_iterator("."))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Open file descriptors of the process: a leaked FILE* shows as one more.
inline int open_fd_count() {
  int count = 0;
  for (const auto &e : std::filesystem::directory_iterator("/proc/self/fd")) {
    (void)e;
    count++;
  }
  return count;
}

// An mpq_t that clears itself.
struct Rational {
  mpq_t q;
  Rational() { mpq_init(q); }
  Rational(const Rational &) = delete;
  Rational &operator=(const Rational &) = delete;
  ~Rational() { mpq_clear(q); }
  operator mpq_ptr() { return q; }
  operator mpq_srcptr() const { return q; }
};

// out = radix^e (e may be negative).
inline void radix_pow(mpq_t out, int radix, long e) {
  mpz_t p;
  mpz_init(p);
  mpz_ui_pow_ui(p, (unsigned long)radix, (unsigned long)(e >= 0 ? e : -e));
  mpq_set_z(out, p);
  if (e < 0) mpq_inv(out, out);
  mpz_clear(p);
}

// The exponent e with radix^e <= |v| < radix^(e+1); v must be non-zero.
inline long radix_exponent(const mpq_t v, int radix) {
  Rational a, p;
  mpq_abs(a, v);
  double bits = double(mpz_sizeinbase(mpq_numref(a.q), 2)) - double(mpz_sizeinbase(mpq_denref(a.q), 2));
  long e = long(std::floor(bits / std::log2(double(radix))));
  for (;;) {  // correct the estimate
    radix_pow(p, radix, e);
    if (mpq_cmp(a, p) < 0) { e--; continue; }
    radix_pow(p, radix, e + 1);
    if (mpq_cmp(a, p) >= 0) { e++; continue; }
    return e;
  }
}

// out = v truncated toward zero to n significant base-radix digits (out may be v).
inline void truncate_digits(mpq_t out, const mpq_t v, int n, int radix) {
  if (mpq_sgn(v) == 0) {
    mpq_set_ui(out, 0, 1);
    return;
  }
  Rational unit, t;
  radix_pow(unit, radix, radix_exponent(v, radix) - (n - 1));
  mpq_div(t, v, unit);
  mpz_tdiv_q(mpq_numref(t.q), mpq_numref(t.q), mpq_denref(t.q));
  mpz_set_ui(mpq_denref(t.q), 1);
  mpq_mul(out, t, unit);
}

// True if x is a valid number of n digits: digits in [0, radix), and either normalised
// (sign +-1, d0 != 0) or zero with exponent 0 and all digits 0.
template <class Digit>
bool well_formed(int n, int radix, const Digit *x) {
  const Digit *d = mp_digits(x);
  for (int i = 0; i < n; i++)
    if (d[i] < 0 || d[i] >= radix) return false;
  int32_t s = mp_sign(x);
  if (s == 1 || s == -1) return d[0] != 0;
  if (s != 0 || mp_exponent(x) != 0) return false;
  for (int i = 0; i < n; i++)
    if (d[i] != 0) return false;
  return true;
}

// The digits of x as a signed integer: x = out * radix^e, where the returned e is the exponent
// of the last digit. One decimal string conversion (radix a power of ten), so it is fast for
// long numbers where building an mpq digit by digit is not.
template <class Digit>
long to_mpz(mpz_t out, int n, int radix, const Digit *x) {
  int width = 0;
  for (int r = radix; r > 1; r /= 10) width++;
  std::string s;
  s.reserve(size_t(n) * size_t(width) + 2);
  if (mp_sign(x) < 0) s.push_back('-');
  for (int i = 0; i < n; i++) {
    std::string d = std::to_string(int(mp_digits(x)[i]));
    if (d.size() < size_t(width)) s.append(size_t(width) - d.size(), '0');
    s += d;
  }
  mpz_set_str(out, s.c_str(), 10);
  return long(mp_exponent(x)) - (n - 1);
}

}  // namespace oracle
