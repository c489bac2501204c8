/*
 * Stops a run whose arithmetic or result cannot be right, before digits are written. The step
 * checks run during the AGM iteration, and the result checks on the finished text. Failures end in
 * fail() with a message to which suspect_checkpoint() adds its part, moving aside a checkpoint the
 * run was resumed from. certain_decimals stands apart: it fails nothing, but returns how many
 * decimals an error near the end cannot change.
 */
#include "app/checks.h"

#include <cmath>
#include <cstring>
#include <string>

#include "app/checkpoint.h"
#include "app/console.h"
#include "app/failure.h"
#include "app/progress.h"
#include "mp/roundoff.h"

namespace app {
namespace {

// "3." and the first 30 decimals of pi.
constexpr char kPiHead[] = "3.141592653589793238462643383279";
// sizeof counts the terminating zero, and "3." is no decimal: 33 - 1 - 2 = 30.
constexpr size_t kPiHeadDecimals = sizeof kPiHead - 1 - 2;

[[noreturn]] void check_failed(const std::string &what) {
  fail("internal check failed: " + what + "; no digits are written" + suspect_checkpoint());
}

}  // namespace

void check_roundoff(double roundoff, int nfft) {
  // Written as "not above the limit passes", so a NaN, which compares false, fails too.
  if (roundoff <= kRoundoffGuard) return;
  fail(format("FFT round-off error too large at nfft= %d: a product coefficient lay %g from an "
              "integer (the limit is %g); no digits are written",
              nfft, roundoff, kRoundoffGuard) +
       suspect_checkpoint());
}

void check_agm_step(int step, int bound, long long precision, long long previous) {
  if (step > bound)
    check_failed(format("the AGM iteration did not end within %d steps", bound));
  if (precision <= previous)
    check_failed(format("the precision did not grow at AGM step %d", step));
}

// Prints the precision before checking it, so the line of a failing step is still seen. Returns
// true when the iteration may end: with n = 1000, prc = 250 goes on and 251 ends it.
bool end_agm_step(int step, int n, int log10_radix, int bound, int prc, long long *previous) {
  to_both(format("precision= %lld\n", 4LL * log10_radix * prc));
  check_agm_step(step, bound, prc, *previous);
  progress_step(step);
  *previous = prc;
  return 4LL * prc > n;
}

void check_result(const char *text, long long decimals) {
  const size_t len = std::strlen(text);
  const size_t head = 2 + size_t(decimals < (long long)kPiHeadDecimals ? decimals : kPiHeadDecimals);
  // The text must be "3.", the decimals and "e0", so 100 decimals make 104 characters. The minimum
  // length is tested first, which keeps text + len - 2 inside the string.
  if (len < head + 2 || std::strncmp(text, kPiHead, head) != 0 ||
      std::strcmp(text + len - 2, "e0") != 0 || len != size_t(decimals) + 4) {
    const char *e = std::strrchr(text, 'e');
    check_failed("the result " + std::string(text, len < 12 ? len : 12) + "..." +
                 (e ? e : "") + " is not pi");
  }
}

// Finds the longest cut that an error of up to `slack` units in decimal error_decimal cannot alter
// by a carry or borrow. The text must hold that many decimals. With error_decimal 10, slack 5 and
// decimals 4 to 10 reading 1999998, cut 4 is refused because 999998 >= 1000000 - 5; cut 3 stands,
// as the 1 stops the carry.
long long certain_decimals(const char *text, long long decimals, long long error_decimal,
                           int slack) {
  const char *d = text + 2;  // decimal k is d[k - 1]
  for (long long cut = decimals; cut > 0; cut--) {
    const long long m = error_decimal - cut;
    if (m <= 0) continue;
    const long long k = m < 6 ? m : 6;  // the low digits, read as a number
    bool zeros = true, nines = true;
    for (long long i = cut; i < error_decimal - k; i++) {
      zeros = zeros && d[i] == '0';
      nines = nines && d[i] == '9';
    }
    long long low = 0, top = 1;
    for (long long i = error_decimal - k; i < error_decimal; i++) {
      low = 10 * low + (d[i] - '0');
      top *= 10;
    }
    const bool near_zero = zeros && low < slack, near_top = nines && low >= top - slack;
    if (!near_zero && !near_top) return cut;
  }
  return 0;
}

void check_digit_count(long long asked, long long computed) {
  if (asked > computed)
    check_failed(format("%lld digits were asked for and %lld computed", asked, computed));
}

}  // namespace app
