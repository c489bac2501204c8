// Comparison program: pi to D decimal digits with Arb's constant (ball arithmetic on FLINT
// integers, whose long products run on FLINT's threads), written to pi_arb.txt as "3."
// followed by D digits and a line feed.
//   arb_pi D [THREADS]    THREADS defaults to 1; 0 means every processor the program may run on
//
// The decimal digits come from a conversion that uses products only, so that it runs on the
// threads too (the libraries' integer-to-text conversion runs on one thread). Every number on
// the way is an interval of fractions [X, X + e] / 2^P in [0, 1):
//   digits 1 .. m1 of f          are those of [X >> s, (X >> s) + e + 1] / 2^(P - s);
//   digits m1 + 1 .. m1 + m2 of f are those of frac(10^m1 f), which lies in
//                                 [R, R + e 5^m1] / 2^(P - m1), R = X 5^m1 mod 2^(P - m1),
// then truncated by s2 >= bits(5^m1) bits so that its error stays e + 1. A block of m digits is
// floor(10^m X / 2^P), accepted only when it is the same for every point of the interval. The
// program fails (status 1) rather than guess when it is not, which with the guard bits below
// would take a run of about 20 nines or zeros in pi at the end of a block.
#include <arb.h>
#include <fcntl.h>
#include <flint/flint.h>
#include <flint/fmpz.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <thread>

namespace {

const long kGuardBits = 96;       // beyond D log2(10); a block loses at most one per level
const unsigned long kLeaf = 8192;  // digits of the blocks written out: 10^m X on one thread
const double kLog2Of10 = 3.3219280948873626;

int processors() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  int n = CPU_COUNT(&set);
  return n > 0 ? n : 1;
}

bool parse(const char *s, unsigned long max, unsigned long *out) {
  char *end;
  if (*s < '0' || *s > '9') return false;
  errno = 0;
  unsigned long v = std::strtoul(s, &end, 10);
  if (*end != '\0' || errno != 0 || v > max) return false;
  *out = v;
  return true;
}

long bits_for(unsigned long digits) { return long(double(digits) * kLog2Of10) + 1 + kGuardBits; }

// An owned FLINT integer (the recursion hands them on and frees them as early as it can).
struct Int {
  fmpz_t v;
  Int() { fmpz_init(v); }
  ~Int() { fmpz_clear(v); }
  Int(const Int &) = delete;
  Int &operator=(const Int &) = delete;
};

struct Conversion {
  int fd;
  std::deque<Int> powers;    // powers[j] = 5^(kLeaf 2^j)
  int spawn_depth;          // levels whose upper halves run on a thread of their own
  std::atomic<bool> undetermined{false}, write_failed{false};
  std::atomic<int> write_errno{0};

  // Writes digits offset + 1 .. offset + m of the interval [x, x + e] / 2^p; frees x.
  void digits(Int *x, long p, unsigned long e, unsigned long m, unsigned long offset, int depth) {
    if (undetermined || write_failed) return;
    if (m <= kLeaf) return leaf(x, p, e, m, offset);
    int j = 0;
    while (kLeaf << (j + 1) < m) j++;
    const unsigned long m1 = kLeaf << j, m2 = m - m1;
    const fmpz *power = powers[j].v;
    // The lower part: R = x 5^m1 mod 2^q, truncated to bits_for(m2) bits but by no fewer than
    // bits(5^m1), so that the error e 5^m1 / 2^s2 stays below e.
    const long q = p - long(m1);
    const long s2 = std::max(long(fmpz_bits(power)), q - bits_for(m2));
    auto *low = new Int;
    fmpz_mul(low->v, x->v, power);
    fmpz_fdiv_r_2exp(low->v, low->v, q);
    fmpz_fdiv_q_2exp(low->v, low->v, s2);
    // The upper part: x truncated to bits_for(m1) bits.
    const long s1 = std::max(0L, p - bits_for(m1));
    fmpz_fdiv_q_2exp(x->v, x->v, s1);
    if (depth < spawn_depth) {
      std::thread upper(
          [this, x, p, s1, e, m1, offset, depth] { digits(x, p - s1, e + 1, m1, offset, depth + 1); });
      digits(low, q - s2, e + 1, m2, offset + m1, depth + 1);
      upper.join();
    } else {
      digits(x, p - s1, e + 1, m1, offset, depth + 1);
      digits(low, q - s2, e + 1, m2, offset + m1, depth + 1);
    }
  }

  // floor(10^m x / 2^p), the same for x + e: the remainder of 10^m x plus 10^m e stays below 2^p.
  void leaf(Int *x, long p, unsigned long e, unsigned long m, unsigned long offset) {
    Int scale, t, r;
    fmpz_ui_pow_ui(scale.v, 10, m);
    fmpz_mul(t.v, x->v, scale.v);
    delete x;
    fmpz_fdiv_r_2exp(r.v, t.v, p);
    fmpz_fdiv_q_2exp(t.v, t.v, p);
    fmpz_addmul_ui(r.v, scale.v, e);
    if (fmpz_bits(r.v) > flint_bitcnt_t(p) || fmpz_sgn(t.v) < 0) {
      undetermined = true;
      return;
    }
    char *text = fmpz_get_str(nullptr, 10, t.v);
    const size_t len = std::strlen(text);
    std::string block(m - std::min<size_t>(len, m), '0');  // leading zeros of the block
    block.append(text, len);
    flint_free(text);
    if (block.size() != m) {
      undetermined = true;
      return;
    }
    write_at(block.data(), m, 2 + offset);
  }

  void write_at(const char *data, size_t n, unsigned long at) {
    while (n > 0) {
      ssize_t w = pwrite(fd, data, n, off_t(at));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        write_errno = w < 0 ? errno : ENOSPC;
        write_failed = true;
        return;
      }
      data += w;
      n -= size_t(w);
      at += size_t(w);
    }
  }
};

}  // namespace

int main(int argc, char **argv) {
  unsigned long digits, threads = 1;
  if (argc < 2 || argc > 3 || !parse(argv[1], 1UL << 40, &digits) || digits < 1 ||
      (argc == 3 && !parse(argv[2], 4096, &threads))) {
    std::fprintf(stderr, "usage: %s digits [threads]   (threads 0: every processor)\n", argv[0]);
    return 2;
  }
  if (threads == 0) threads = processors();
  flint_set_num_threads(int(threads));
  const long p = bits_for(digits);

  // x = floor((pi - 3) 2^p) from below, and e such that pi - 3 <= (x + e) / 2^p.
  auto *x = new Int;
  unsigned long e;
  {
    arb_t pi;
    arf_t bound;
    Int hi;
    arb_init(pi);
    arf_init(bound);
    arb_const_pi(pi, p + 16);
    arb_sub_ui(pi, pi, 3, p + 16);
    arb_mul_2exp_si(pi, pi, p);
    arb_get_lbound_arf(bound, pi, p + 16);
    arf_get_fmpz(x->v, bound, ARF_RND_FLOOR);
    arb_get_ubound_arf(bound, pi, p + 16);
    arf_get_fmpz(hi.v, bound, ARF_RND_CEIL);
    fmpz_sub(hi.v, hi.v, x->v);
    arf_clear(bound);
    arb_clear(pi);
    if (!fmpz_abs_fits_ui(hi.v) || fmpz_sgn(x->v) < 0) {
      std::fprintf(stderr, "%s: pi is not known to %ld bits\n", argv[0], p);
      return 1;
    }
    e = fmpz_get_ui(hi.v);
  }
  flint_cleanup();  // the constant's cache: as long as x

  Conversion c;
  c.fd = open("pi_arb.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (c.fd < 0) {
    std::fprintf(stderr, "%s: cannot open pi_arb.txt: %s\n", argv[0], std::strerror(errno));
    return 1;
  }
  c.spawn_depth = 0;
  while ((1UL << c.spawn_depth) < threads) c.spawn_depth++;
  c.powers.emplace_back();
  fmpz_ui_pow_ui(c.powers[0].v, 5, kLeaf);
  for (unsigned long m = kLeaf; 2 * m < digits; m *= 2) {
    c.powers.emplace_back();
    fmpz_mul(c.powers.back().v, c.powers[c.powers.size() - 2].v, c.powers[c.powers.size() - 2].v);
  }
  c.write_at("3.", 2, 0);
  c.digits(x, p, e, digits, 0, 0);
  c.write_at("\n", 1, 2 + digits);
  if (c.undetermined) {
    std::fprintf(stderr, "%s: a block of digits is not determined at %ld bits\n", argv[0], p);
    return 1;
  }
  if (c.write_failed || close(c.fd) != 0) {
    std::fprintf(stderr, "%s: cannot write pi_arb.txt: %s\n", argv[0],
                 std::strerror(c.write_failed ? c.write_errno.load() : errno));
    return 1;
  }
  return 0;
}
