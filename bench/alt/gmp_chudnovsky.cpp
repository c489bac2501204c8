// Comparison program: pi to D decimal digits by the Chudnovsky series with binary splitting on
// GMP integers, written to pi_gmp.txt as "3." followed by D digits.
//   pi = 426880 sqrt(10005) Q(0,N) / T(0,N), T including the first term's 13591409
// Each term adds about 14.18 digits.
#include <gmp.h>

#include <cstdio>
#include <cstdlib>

namespace {

const unsigned long kA = 13591409, kB = 545140134;
const char *kC3over24 = "10939058860032000";  // 640320^3 / 24

struct Split {
  mpz_t p, q, t;
  Split() { mpz_inits(p, q, t, nullptr); }
  ~Split() { mpz_clears(p, q, t, nullptr); }
};

// P(a,b), Q(a,b), T(a,b) of the series terms a .. b-1.
void bs(unsigned long a, unsigned long b, Split &s, const mpz_t c3) {
  if (b - a == 1) {
    if (a == 0) {
      mpz_set_ui(s.p, 1);
      mpz_set_ui(s.q, 1);
    } else {
      mpz_set_ui(s.p, 6 * a - 5);
      mpz_mul_ui(s.p, s.p, 2 * a - 1);
      mpz_mul_ui(s.p, s.p, 6 * a - 1);
      mpz_set_ui(s.q, a);
      mpz_mul_ui(s.q, s.q, a);
      mpz_mul_ui(s.q, s.q, a);
      mpz_mul(s.q, s.q, c3);
    }
    mpz_set_ui(s.t, kB);
    mpz_mul_ui(s.t, s.t, a);
    mpz_add_ui(s.t, s.t, kA);
    mpz_mul(s.t, s.t, s.p);
    if (a & 1) mpz_neg(s.t, s.t);
    return;
  }
  unsigned long m = (a + b) / 2;
  Split r;
  bs(a, m, s, c3);
  bs(m, b, r, c3);
  // T = T1 Q2 + P1 T2, P = P1 P2, Q = Q1 Q2
  mpz_mul(s.t, s.t, r.q);
  mpz_mul(r.t, r.t, s.p);
  mpz_add(s.t, s.t, r.t);
  mpz_mul(s.p, s.p, r.p);
  mpz_mul(s.q, s.q, r.q);
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s digits\n", argv[0]);
    return 2;
  }
  unsigned long digits = std::strtoul(argv[1], nullptr, 10);
  unsigned long terms = (unsigned long)(digits / 14.181647462725477) + 2;
  mpz_t c3, one, root, num, den;
  mpz_inits(c3, one, root, num, nullptr);
  mpz_set_str(c3, kC3over24, 10);
  Split s;
  bs(0, terms, s, c3);
  // floor(10^D pi) = 426880 isqrt(10005 10^(2D)) Q / T, with 10 guard digits
  unsigned long guard = 10;
  mpz_ui_pow_ui(one, 10, 2 * (digits + guard));
  mpz_mul_ui(one, one, 10005);
  mpz_sqrt(root, one);
  mpz_mul(num, root, s.q);
  mpz_mul_ui(num, num, 426880);
  mpz_tdiv_q(num, num, s.t);
  mpz_ui_pow_ui(one, 10, guard);
  mpz_tdiv_q(num, num, one);
  char *text = mpz_get_str(nullptr, 10, num);
  std::FILE *f = std::fopen("pi_gmp.txt", "w");
  if (!f) return 1;
  std::fprintf(f, "%c.%s\n", text[0], text + 1);
  if (std::fclose(f) != 0) return 1;
  return 0;
}
