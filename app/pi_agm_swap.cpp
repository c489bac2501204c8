// pi_agm_swap: decimal digits of pi by the arithmetic-geometric mean for machines with little
// memory. Only three numbers with 16-bit digits and one transform array live in memory
// (14 nfft + 52 bytes); every other value waits in a swap file of the working directory.

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "app/checkpoint.h"
#include "app/checks.h"
#include "app/console.h"
#include "app/fault_hooks.h"
#include "app/resources.h"
#include "app/run_guard.h"
#include "fft/fft_tablefree.h"
#include "mp/elementary.h"
#include "mp/fft_mul.h"
#include "mp/text.h"
#include "mp/roundoff.h"
#include "swap/swap_file.h"
#include "swap/swap_transforms.h"

namespace {

// The decimals of a run at the largest length, 2^30, whose radix test gives radix 10^3.
constexpr long long kMaxDigits = 3221225457;

const app::ProgramInfo kInfo = {
    "pi_agm_swap", "ver. QV1.1.2-MP1.5.2a.memswap",
    "Computes decimal digits of pi by the arithmetic-geometric mean for machines with little\n"
    "memory: three numbers and one transform array in memory (about 14 bytes per FFT element),\n"
    "every other value in swap files in the current directory (about 20 bytes per element of\n"
    "disk at their peak).\n",
    "  tmpavar.swp, tmpcvar.swp, tmp1var.swp, tmp2var.swp, tmp1fft.swp\n"
    "              swap files, removed before pi.dat is written and on any failure\n",
    kMaxDigits};
constexpr const char *kAvar = "tmpavar.swp";
constexpr const char *kCvar = "tmpcvar.swp";

// Every swap file a run may create: the driver's two and those of one running operation.
constexpr const char *kSwapFiles[] = {"tmpavar.swp", "tmpcvar.swp", "tmp1var.swp",
                                      "tmp2var.swp", "tmp1fft.swp"};

struct Run {
  int nfft, n, radix, log10_radix;
  int16_t *a, *b, *diff;
  double *tmpfft;
  size_t bytes;  // one whole number, 2n + 8

  void park(const char *file, const int16_t *x) const { mpswap::f_swap_out(bytes, file, x); }
  void fetch(const char *file, int16_t *x) const {
    mpswap::f_swap_in_number(bytes, radix, file, x);
  }
  void product(const int16_t *in1, const int16_t *in2, int16_t *out, int16_t *tmp) const {
    mpswap::SwapTransforms t(tmpfft);
    mp_product(t, n, radix, in1, in2, out, tmp, nfft);
  }
};

// Starting values, with sum = 1/sqrt(8) parked while the square root uses diff.
void start_values(const Run &r, mpswap::SwapTransforms &t) {
  const int n = r.n, radix = r.radix, nfft = r.nfft;
  int16_t *a = r.a, *b = r.b, *diff = r.diff;
  mp_invisqrt(t, n, radix, 8, diff, a, b, nfft);
  r.park(kCvar, diff);
  mp_times_int(n, radix, diff, 3, a);
  mp_from_text(n, r.log10_radix, "1", b);
  mp_plus(n, radix, a, b, a);
  mp_sqrt(t, n, radix, a, b, diff, nfft);
  mp_from_text(n, r.log10_radix, "0.625", a);
  mp_minus(n, radix, b, a, a);
  r.fetch(kCvar, diff);
  mp_minus(n, radix, a, diff, a);  // sum = sqrt(1 + 3 s) - 0.625 - s
  r.park(kCvar, a);
  mp_times_int(n, radix, diff, 3, a);
  mp_from_text(n, r.log10_radix, "0.375", diff);
  mp_plus(n, radix, a, diff, a);
  mp_plus(n, radix, a, b, a);  // a = 3 s + 0.375 + sqrt(1 + 3 s)
  mp_plus(n, radix, b, b, b);
  app::check_roundoff(mp_fft_roundoff(), nfft);
}

// pi = (s^2 - e - e/2) / (sum s - e) / pow2 with e = (diff/2)^2 and s = a + b.
void final_combination(const Run &r, mpswap::SwapTransforms &t, int pow2) {
  const int n = r.n, radix = r.radix, nfft = r.nfft;
  int16_t *a = r.a, *b = r.b, *diff = r.diff;
  mp_halve(n, radix, diff, diff);
#ifdef PI_FAULT_INJECTION
  // Test builds only: the same square with one coefficient moved off its integer.
  if (const char *amount = std::getenv("PI_FAULT_DISTURB")) {
    double *tmpfft = r.tmpfft;
    mp_fft_load(n, radix, nfft, 0, diff, tmpfft);
    fft::tablefree::rfttrans_lower_rev(nfft, tmpfft + 1);
    mpswap::mp_fft_square(nfft, tmpfft);
    fft::tablefree::rfttrans_rev_back(nfft, tmpfft + 1);
    tmpfft[nfft / 2 + 1] += std::atof(amount) * (nfft / 2);
    mp_fft_store(n, radix, nfft, tmpfft, diff);
  } else
#endif
  mp_square_half(t, n, radix, diff, diff, nfft);
  r.park(kAvar, diff);
  mp_plus(n, radix, a, b, a);
  r.fetch(kCvar, diff);
  r.product(diff, a, diff, b);
  mp_square(t, n, radix, a, a, b, nfft);
  r.fetch(kAvar, b);
  mp_minus(n, radix, diff, b, diff);
  mp_minus(n, radix, a, b, a);
  mp_halve(n, radix, b, b);
  mp_minus(n, radix, a, b, a);
  r.park(kAvar, a);
  mp_inv(t, n, radix, diff, b, a, nfft);
  r.fetch(kAvar, a);
  r.product(a, b, a, diff);
  mp_over_int(n, radix, a, pow2, a);
  app::check_roundoff(mp_fft_roundoff(), nfft);  // while the swap files still go with a failure
  mpswap::f_swap_remove(kAvar);
  mpswap::f_swap_remove(kCvar);
}

// The AGM iteration and the final combination; leaves pi in r.a and removes the driver's
// two swap files. A checkpoint holds a, b and the parked sum after a step, and diff too once
// the iteration has ended; the sum passes through the transform array, which is free then.
void calculate(const Run &r, app::RunCheckpoints &checkpoints) {
  const int n = r.n, radix = r.radix, nfft = r.nfft;
  int16_t *a = r.a, *b = r.b, *diff = r.diff;
  double *tmpfft = r.tmpfft;
  int16_t *spare = reinterpret_cast<int16_t *>(tmpfft);  // 8 (nfft + 2) bytes against 2n + 8
  mpswap::SwapTransforms t(tmpfft);

  const bool resumed = checkpoints.resume([&](app::CheckpointReader &c, bool done) {
    if (!(c.read(a) && c.read(b) && c.read(spare))) return false;
    r.park(kCvar, spare);
    return !done || c.read(diff);
  });
  app::AgmPlace at;
  if (resumed) {
    at = checkpoints.go_on();
  } else {
    start_values(r, t);
    app::to_both("AGM iteration\n");
  }

  while (!at.done) {
    at.step++;
    at.pow2 *= 2;
    mp_plus(n, radix, a, b, diff);
    mp_halve(n, radix, diff, diff);
    r.park(kAvar, diff);
    r.product(a, b, a, diff);
#ifdef PI_FAULT_INJECTION
    // Test builds only: a pair whose mean iteration never converges.
    if (!app::fault_set("PI_FAULT_SKIP_SQRT"))
#endif
    mp_sqrt(t, n, radix, a, b, diff, nfft);
    r.fetch(kAvar, diff);
    mp_minus(n, radix, diff, b, diff);
    mp_plus(n, radix, b, b, b);
    r.fetch(kCvar, a);
    mp_minus(n, radix, a, diff, a);
    r.park(kCvar, a);
    mp_plus(n, radix, diff, b, a);
    app::check_roundoff(mp_fft_roundoff(), nfft);
    const int prc = mp_sign(diff) != 0 ? -mp_exponent(diff) : n;
    at.done = app::end_agm_step(at.step, n, r.log10_radix, prc, &at.previous);
    checkpoints.after_step(at, mp_fft_roundoff(), prc, [&](app::CheckpointWriter &c) {
      c.add(a);
      app::fault_stop("PI_FAULT_KILL_IN_CHECKPOINT", checkpoints.written() + 1);
      c.add(b);
      r.fetch(kCvar, spare);
      c.add(spare);
      if (at.done) c.add(diff);
    });
    app::fault_stop("PI_FAULT_KILL_AFTER_STEP", at.step);
  }
  final_combination(r, t, at.pow2);
}

// Ends the run when a run of length nfft that writes `digits` decimals (0: as many as its radix
// gives) needs more memory or disk than there is: before anything is allocated, with the
// largest radix the radix test may choose.
void check_resources(int nfft, long long digits, bool checkpoints) {
  long long memory = app::memory_available(), disk = app::disk_available();
#ifdef PI_FAULT_INJECTION
  memory = app::fault_value("PI_FAULT_MEMORY_AVAILABLE", memory);
  disk = app::fault_value("PI_FAULT_DISK_AVAILABLE", disk);
#endif
  const int n = nfft + 2;
  const RadixChoice most = mp_choose_radix(0.0, n, kSwapRadixPolicy);
  app::RunNeeds needs;
  needs.program = app::kProgramSwap;
  needs.nfft = nfft;
  needs.memory = app::memory_need_pi_agm_swap(nfft);
  needs.checkpoints = checkpoints;
  needs.checkpoint = app::checkpoint_bytes(3, n, most.radix, app::kMaxCheckpointSteps);
  needs.last_checkpoint = app::checkpoint_bytes(4, n, most.radix, app::kMaxCheckpointSteps);
  needs.result = (digits > 0 ? digits : app::result_decimals(n, most.log10_radix)) + 5;
  needs.swap = app::swap_files_peak(nfft);
  needs.swap_between_steps = app::swap_files_between_steps(nfft);
  needs.files = "its swap files, checkpoints and pi.dat";
  needs.files_without_checkpoints = "its swap files and pi.dat";
  app::check_resources(needs, memory, disk);
}

// Radix: the largest power of ten, at most 10^4 so that every digit fits 16 bits, whose
// worst-case product at length nfft still rounds safely (mp/roundoff.h).
RadixChoice radix_for(int nfft, double *tmpfft) {
  mpswap::SwapTransforms t(tmpfft);
  return mp_choose_radix(t.radix_error_test(nfft + 2, 10, nfft), nfft + 2, kSwapRadixPolicy);
}

// The most decimals a run of length nfft could write: those of the largest radix its radix test
// could choose.
long long most_digits_at(int nfft) {
  return app::result_decimals(nfft + 2, mp_choose_radix(0.0, nfft + 2, kSwapRadixPolicy).log10_radix);
}

// The decimals a run of length nfft writes, from a radix test in an array of its own, once the
// run asked for has been found to fit.
long long digits_at(int nfft, const app::Request &request) {
  check_resources(nfft, request.digits, request.checkpoints);
  double *tmpfft = app::allocate<double>(size_t(nfft) + 2);
  const RadixChoice c = radix_for(nfft, tmpfft);
  std::free(tmpfft);
  return app::result_decimals(nfft + 2, c.log10_radix);
}

}  // namespace

int main(int argc, char **argv) {
  const app::Request request = app::parse_command_line(argc, argv, kInfo);
  const int entered = app::start_run(kInfo, request);

  Run r;
  r.nfft = request.digits ? app::length_for_digits(
                               request.digits, [&](int f) { return digits_at(f, request); },
                               most_digits_at)
                          : app::round_length(entered);
  r.n = r.nfft + 2;

  // What a run killed earlier left at the swap names goes, as names: links are not followed.
  app::set_scratch_cleanup(mpswap::f_swap_remove_all);
  try {
    for (const char *name : kSwapFiles) mpswap::f_swap_clear(name);
  } catch (const mpswap::swap_error &e) {
    app::fail(std::string("swap file ") + e.what());
  }
  check_resources(r.nfft, request.digits, request.checkpoints);

  r.bytes = mp_bytes<int16_t>(r.n);
  r.a = app::allocate<int16_t>(mp_elements<int16_t>(r.n));
  r.b = app::allocate<int16_t>(mp_elements<int16_t>(r.n));
  r.diff = app::allocate<int16_t>(mp_elements<int16_t>(r.n));
  r.tmpfft = app::allocate<double>(size_t(r.nfft) + 2);

  const RadixChoice choice = radix_for(r.nfft, r.tmpfft);
  r.log10_radix = choice.log10_radix;
  r.radix = choice.radix;
#ifdef PI_FAULT_INJECTION
  // Test builds only: a radix forced far above the measured choice makes products fail.
  if (const char *forced = std::getenv("PI_FAULT_LOG10_RADIX")) {
    r.log10_radix = std::atoi(forced);
    r.radix = 1;
    for (int k = 0; k < r.log10_radix; k++) r.radix *= 10;
  }
#endif
  const int written = app::result_digits(r.n, r.log10_radix);
  const long long computed = app::result_decimals(r.n, r.log10_radix);
  const long long decimals = request.digits ? request.digits : computed;
  const std::string params =
      app::format("nfft= %d\nradix= %d\nerror_margin= %g\n", r.nfft, r.radix, choice.error_margin) +
      app::format("calculating %lld digits of PI...\n", decimals);
  app::to_console(params);
  app::to_log(params);
  const auto start = std::chrono::steady_clock::now();
  app::progress_begin(app::agm_steps_expected(r.n, r.log10_radix));

  app::RunCheckpoints checkpoints(app::kProgramSwap, r.nfft, r.radix, r.log10_radix, r.n,
                                  request.checkpoints, app::fault_checkpoint_interval(30.0));
  try {
    calculate(r, checkpoints);
  } catch (const mpswap::swap_error &e) {
    // A product that did not round safely leaves garbage that a later read refuses: the
    // round-off is the cause to report.
    app::check_roundoff(mp_fft_roundoff(), r.nfft);
    app::fail(std::string("swap file ") + e.what());
  }
  const auto end = std::chrono::steady_clock::now();
  app::progress_end();
#ifdef PI_FAULT_INJECTION
  if (std::getenv("PI_REPORT_ROUNDOFF")) std::fprintf(stderr, "roundoff %.6f\n", mp_fft_roundoff());
#endif

  // The transform array is free now and holds the text: 8 (nfft + 2) bytes against at most
  // 4 nfft + 19 characters.
  char *text = reinterpret_cast<char *>(r.tmpfft);
#ifdef PI_FAULT_INJECTION
  // Test builds only: one wrong digit near the front of the result.
  if (app::fault_set("PI_FAULT_RESULT_DIGIT"))
    mp_digits(r.a)[1] = int16_t((mp_digits(r.a)[1] + 1) % r.radix);
#endif
  mp_to_text(written, r.log10_radix, r.a, text);  // the guard digits are not written
  app::deliver_result(text, computed, decimals, checkpoints);
  app::report_checkpoints(checkpoints);
  std::free(r.tmpfft);
  std::free(r.diff);
  std::free(r.b);
  std::free(r.a);

  app::to_both(app::format("%g sec. (real time)\n",
                           std::chrono::duration<double>(end - start).count()));
  app::finish_run();
  return 0;
}
