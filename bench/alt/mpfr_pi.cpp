// Comparison program: pi to D decimal digits with MPFR's constant, written to pi_mpfr.txt.
#include <mpfr.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s digits\n", argv[0]);
    return 2;
  }
  unsigned long digits = std::strtoul(argv[1], nullptr, 10);
  mpfr_t pi;
  mpfr_init2(pi, mpfr_prec_t(digits * 3.3219280948873626) + 64);
  mpfr_const_pi(pi, MPFR_RNDN);
  mpfr_exp_t e;
  char *text = mpfr_get_str(nullptr, &e, 10, digits + 1, pi, MPFR_RNDZ);
  std::FILE *f = std::fopen("pi_mpfr.txt", "w");
  if (!f) return 1;
  std::fprintf(f, "%c.%s\n", text[0], text + 1);
  if (std::fclose(f) != 0) return 1;
  return 0;
}
