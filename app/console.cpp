#include "app/console.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include <sys/mman.h>

namespace app {
namespace {

const char *g_program = "pi_agm";
void (*g_cleanup)() = nullptr;
std::FILE *g_log = nullptr;

constexpr const char *kLogName = "pi.log";
constexpr const char *kResultName = "pi.dat";
constexpr size_t kTokenMax = 40;

void run_cleanup() {
  void (*cleanup)() = g_cleanup;
  g_cleanup = nullptr;  // a failure inside the cleanup must not run it again
  if (cleanup) cleanup();
}

}  // namespace

LengthRead read_length(std::FILE *in, int *value, std::string *token) {
  token->clear();
  int c = std::getc(in);
  while (c != EOF && std::isspace(c)) c = std::getc(in);
  if (c == EOF) return LengthRead::no_input;

  bool negative = false;
  if (c == '+' || c == '-') {
    negative = (c == '-');
    token->push_back(char(c));
    c = std::getc(in);
  }
  long long magnitude = 0;
  bool any_digit = false, overflow = false;
  while (c != EOF && std::isdigit(c)) {
    any_digit = true;
    if (token->size() < kTokenMax) token->push_back(char(c));
    if (magnitude <= (long long)INT_MAX + 1) magnitude = magnitude * 10 + (c - '0');
    if (magnitude > (long long)INT_MAX + 1) overflow = true;
    c = std::getc(in);
  }
  if (!any_digit) {
    // Show what stood where the number was expected.
    while (c != EOF && !std::isspace(c) && token->size() < kTokenMax) {
      token->push_back(char(c));
      c = std::getc(in);
    }
    return LengthRead::not_a_number;
  }
  if (c != EOF) std::ungetc(c, in);

  long long v = negative ? -magnitude : magnitude;
  if (overflow || v < INT_MIN || v > INT_MAX || v > kMaxLength) return LengthRead::too_large;
  *value = int(v);
  return LengthRead::ok;
}

int round_length(int entered) {
  if (entered <= 2) return 2;
  int nfft = 4;
  while (nfft < entered) nfft *= 2;
  return nfft;
}

int result_digits(int n, int log10_radix) {
  const double radix = std::pow(10.0, log10_radix);
  // A bound on the number of steps: the decimal precision roughly doubles per step, from about
  // a dozen digits, until it passes a quarter of the length.
  const int steps = int(std::ceil(std::log2(double(log10_radix) * n))) - 2;
  double magnitude = 3.0 * std::ldexp(1.0, steps > 0 ? steps : 0);  // the values start near 2.9
  int grown = 0;  // radix digits the values gain before the point
  while (magnitude >= radix) {
    magnitude /= radix;
    grown++;
  }
  // Errors of a few units of digit n - 2 (times radix^grown) are covered by at least four more
  // decimal digits.
  const int guard = 1 + grown + (4 + log10_radix - 1) / log10_radix;
  return n - guard > 1 ? n - guard : 1;
}

void check_roundoff(double roundoff, int nfft) {
  if (roundoff <= kRoundoffLimit) return;
  fail(format("FFT round-off error too large at nfft= %d: a product coefficient lay %g from an "
              "integer (the limit is %g); no digits are written",
              nfft, roundoff, kRoundoffLimit));
}

void set_program_name(const char *name) { g_program = name; }

int start_run(const char *program, const char *version) {
  set_program_name(program);
  open_log();
  to_both(format("Calculation of PI using FFT and AGM, %s\n", version));
  to_console("length of FFT =?\n");
  int entered = 0;
  std::string token;
  switch (read_length(stdin, &entered, &token)) {
    case LengthRead::ok:
      break;
    case LengthRead::no_input:
      fail("expected an integer FFT length on standard input, got end of input");
    case LengthRead::not_a_number:
      fail("expected an integer FFT length on standard input, got \"" + token + "\"");
    case LengthRead::too_large:
      fail(format("FFT length %s is too large: the largest accepted length is %d", token.c_str(),
                  kMaxLength));
  }
  to_console("initializing...\n");
  return entered;
}

void set_failure_cleanup(void (*cleanup)()) { g_cleanup = cleanup; }

void fail(const std::string &message) {
  std::fflush(stdout);
  run_cleanup();
  std::fprintf(stderr, "%s: %s\n", g_program, message.c_str());
  std::exit(1);
}

std::string file_reason(const char *file, int err) {
  return std::string(file) + ": " + std::strerror(err);
}

std::string format(const char *fmt, ...) {
  char small[256];
  va_list args;
  va_start(args, fmt);
  int len = std::vsnprintf(small, sizeof small, fmt, args);
  va_end(args);
  if (len < 0) return std::string();
  if (size_t(len) < sizeof small) return std::string(small, size_t(len));
  std::string out(size_t(len) + 1, '\0');
  va_start(args, fmt);
  std::vsnprintf(&out[0], out.size(), fmt, args);
  va_end(args);
  out.resize(size_t(len));
  return out;
}

void open_log() {
  g_log = std::fopen(kLogName, "w");
  if (!g_log) fail("cannot open " + file_reason(kLogName, errno));
}

void to_console(const std::string &text) {
  std::fputs(text.c_str(), stdout);
  std::fflush(stdout);
}

void to_both(const std::string &text) {
  to_console(text);
  to_log(text);
}

void to_log(const std::string &text) {
  // The log is a few dozen lines: flushing each one finds a failed write at once.
  errno = 0;
  if (std::fputs(text.c_str(), g_log) == EOF || std::fflush(g_log) != 0) {
    int err = errno ? errno : EIO;
    fail("cannot write " + file_reason(kLogName, err));
  }
}

void close_log() {
  std::FILE *log = g_log;
  g_log = nullptr;
  errno = 0;
  if (log && std::fclose(log) != 0) {
    int err = errno ? errno : EIO;
    fail("cannot write " + file_reason(kLogName, err));
  }
}

void write_result(const char *text) {
  std::FILE *out = std::fopen(kResultName, "w");
  if (!out) fail("cannot open " + file_reason(kResultName, errno));
  to_console("writing pi.dat...\n");
  errno = 0;
  bool ok = std::fputs(text, out) != EOF && std::fputc('\n', out) != EOF &&
            std::fflush(out) == 0;
  int err = errno ? errno : EIO;
  if (std::fclose(out) != 0 && ok) {
    ok = false;
    err = errno ? errno : EIO;
  }
  if (!ok) {
    std::remove(kResultName);
    fail("cannot write " + file_reason(kResultName, err));
  }
}

void *allocate_bytes(size_t bytes) {
  constexpr size_t kLargePage = size_t(2) << 20;
  if (bytes < 2 * kLargePage) return std::malloc(bytes);
  const size_t whole = bytes / kLargePage * kLargePage;
  void *p = std::aligned_alloc(kLargePage, whole + kLargePage);  // a multiple of the alignment
#if defined(MADV_HUGEPAGE)
  if (p) (void)madvise(p, whole, MADV_HUGEPAGE);  // a hint: without it the pages stay small
#endif
  return p;
}

void allocation_failure() {
  std::fputs("Allocation Failure!\n", stdout);
  std::fflush(stdout);
  run_cleanup();
  std::exit(1);
}

}  // namespace app
