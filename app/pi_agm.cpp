// pi_agm: decimal digits of pi by the arithmetic-geometric mean, every number in memory.
//
// The driver owns every array of the run: allocated once after the dialogue, released at the
// end. The arithmetic below it allocates nothing and reports nothing but its results.

#include <cfloat>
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
#include "mp/elementary.h"
#include "mp/fft_mul.h"
#include "mp/memory_transforms.h"
#include "mp/roundoff.h"
#include "mp/text.h"

namespace {

// The decimals of a run at the largest length, 2^30, whose radix test gives radix 10^3.
constexpr long long kMaxDigits = 3221225457;

const app::ProgramInfo kInfo = {
    "pi_agm", "ver. QV1.1.2-MP1.5.2a",
    "Computes decimal digits of pi by the arithmetic-geometric mean, with every number in memory\n"
    "(about 52 bytes per FFT element: 4 million digits need about 53 MiB).\n",
    "",
    kMaxDigits};

double seconds_since(std::chrono::steady_clock::time_point start,
                     std::chrono::steady_clock::time_point end) {
  return std::chrono::duration<double>(end - start).count();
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
  const RadixChoice most = mp_choose_radix(0.0, n, kMemoryRadixPolicy);
  app::RunNeeds needs;
  needs.program = app::kProgramMemory;
  needs.nfft = nfft;
  needs.memory = app::memory_need_pi_agm(nfft);
  needs.memory_swap = app::memory_need_pi_agm_swap(nfft);
  needs.checkpoints = checkpoints;
  needs.checkpoint = app::checkpoint_bytes(3, n, most.radix, app::kMaxCheckpointSteps);
  needs.last_checkpoint = app::checkpoint_bytes(4, n, most.radix, app::kMaxCheckpointSteps);
  needs.result = (digits > 0 ? digits : app::result_decimals(n, most.log10_radix)) + 5;
  needs.files = "its checkpoints and pi.dat";
  needs.files_without_checkpoints = "pi.dat";
  app::check_resources(needs, memory, disk);
}

// The radix of length nfft: the largest power of ten whose worst-case product still rounds
// safely (mp/roundoff.h). The square builds the tables of w at the full length.
RadixChoice radix_for(int nfft, double *tmpfft, int *iwork, double *w) {
  MemoryTransforms t(tmpfft, nullptr, nullptr, iwork, w);
  return mp_choose_radix(t.radix_error_test(nfft + 2, 10, nfft), nfft + 2, kMemoryRadixPolicy);
}

// The most decimals a run of length nfft could write: those of the largest radix its radix test
// could choose.
long long most_digits_at(int nfft) {
  return app::result_decimals(nfft + 2, mp_choose_radix(0.0, nfft + 2, kMemoryRadixPolicy).log10_radix);
}

// The decimals a run of length nfft writes, from a radix test in arrays of its own, once the
// run asked for has been found to fit.
long long digits_at(int nfft, const app::Request &request) {
  check_resources(nfft, request.digits, request.checkpoints);
  int *iwork = app::allocate<int>(size_t(std::sqrt(nfft * 0.5)) + 3);
  double *w = app::allocate<double>(size_t(nfft) / 2 > 0 ? size_t(nfft) / 2 : 1);
  double *tmpfft = app::allocate<double>(size_t(nfft) + 2);
  iwork[0] = 0;
  const RadixChoice c = radix_for(nfft, tmpfft, iwork, w);
  std::free(tmpfft);
  std::free(w);
  std::free(iwork);
  return app::result_decimals(nfft + 2, c.log10_radix);
}

}  // namespace

int main(int argc, char **argv) {
  const app::Request request = app::parse_command_line(argc, argv, kInfo);
  const int entered = app::start_run(kInfo, request);

  const int nfft =
      request.digits
          ? app::length_for_digits(
                request.digits, [&](int f) { return digits_at(f, request); }, most_digits_at)
          : app::round_length(entered);
  const int n = nfft + 2;
  const size_t words = size_t(n) + 2;  // one mp number: sign, exponent, n digits
  const size_t fft_doubles = size_t(nfft) + 2;
  check_resources(nfft, request.digits, request.checkpoints);

  int *iwork = app::allocate<int>(size_t(std::sqrt(nfft * 0.5)) + 3);
  double *w = app::allocate<double>(size_t(nfft) / 2 > 0 ? size_t(nfft) / 2 : 1);
  int32_t *a = app::allocate<int32_t>(words);
  int32_t *b = app::allocate<int32_t>(words);
  int32_t *sum = app::allocate<int32_t>(words);
  int32_t *diff = app::allocate<int32_t>(words);
  int32_t *tmp1 = app::allocate<int32_t>(words);
  int32_t *tmp2 = app::allocate<int32_t>(words);
  double *tmp1fft = app::allocate<double>(fft_doubles);
  double *tmp2fft = app::allocate<double>(fft_doubles);
  double *tmp3fft = app::allocate<double>(fft_doubles);
  iwork[0] = 0;

  const RadixChoice choice = radix_for(nfft, tmp1fft, iwork, w);
  int log10_radix = choice.log10_radix, radix = choice.radix;
#ifdef PI_FAULT_INJECTION
  // Test builds only: a radix forced far above the measured choice makes products fail.
  if (const char *forced = std::getenv("PI_FAULT_LOG10_RADIX")) {
    log10_radix = std::atoi(forced);
    radix = 1;
    for (int k = 0; k < log10_radix; k++) radix *= 10;
  }
#endif
  const double error_margin = choice.error_margin;
  const int written = app::result_digits(n, log10_radix);
  const long long computed = app::result_decimals(n, log10_radix);
  const long long decimals = request.digits ? request.digits : computed;
  const std::string params =
      app::format("nfft= %d\nradix= %d\nerror_margin= %g\n", nfft, radix, error_margin) +
      app::format("calculating %lld digits of PI...\n", decimals);
  app::to_console(params);
  app::to_log(params);
  const auto start = std::chrono::steady_clock::now();
  app::progress_begin(app::agm_steps_expected(n, log10_radix));

  // The products and roots use the three transform arrays, and the square root tmp2 as its third
  // number. In the final combination, tmp1fft keeps the transform of the upper slice of a + b
  // while the reciprocal works in the other two.
  MemoryTransforms t(tmp1fft, tmp2fft, tmp3fft, iwork, w, tmp2);
  MemoryTransforms t_inv(tmp2fft, tmp3fft, nullptr, iwork, w, tmp2);

  // A checkpoint holds a, b and sum after a step, and diff too once the iteration has ended.
  app::RunCheckpoints checkpoints(app::kProgramMemory, nfft, radix, log10_radix, n,
                                  request.checkpoints, app::fault_checkpoint_interval(30.0));
  const bool resumed = checkpoints.resume([&](app::CheckpointReader &r, bool done) {
    return r.read(a) && r.read(b) && r.read(sum) && (!done || r.read(diff));
  });
  app::AgmPlace at;
  if (resumed) {
    at = checkpoints.go_on();
  } else {
    // Starting values: a = 1 + 3 s + (sqrt(1 + 3 s) - 0.625), b = 2 sqrt(1 + 3 s) and
    // sum = sqrt(1 + 3 s) - 0.625 - s with s = 1/sqrt(8).
    mp_invisqrt(t, n, radix, 8, sum, tmp1, tmp2, nfft);
    mp_times_int(n, radix, sum, 3, diff);
    mp_from_text(n, log10_radix, "1", a);
    mp_plus(n, radix, a, diff, a);
    mp_sqrt(t, n, radix, a, b, tmp1, nfft);
    mp_from_text(n, log10_radix, "0.625", diff);
    mp_minus(n, radix, b, diff, diff);
    mp_plus(n, radix, b, b, b);
    mp_minus(n, radix, diff, sum, sum);
    mp_plus(n, radix, a, diff, a);
    app::check_roundoff(mp_fft_roundoff(), nfft);
    app::to_both("AGM iteration\n");
  }

  // Each step halves the distance of the pair quadratically: the precision in digits of diff
  // doubles, and the loop ends once four times it passes the length.
  while (!at.done) {
    at.step++;
    at.pow2 *= 2;
    mp_plus(n, radix, a, b, diff);
    mp_halve(n, radix, diff, diff);
    mp_product(t, n, radix, a, b, a, tmp1, nfft);
#ifdef PI_FAULT_INJECTION
    // Test builds only: a pair whose mean iteration never converges.
    if (!app::fault_set("PI_FAULT_SKIP_SQRT"))
#endif
    mp_sqrt(t, n, radix, a, b, tmp1, nfft);
    mp_minus(n, radix, diff, b, diff);
    mp_plus(n, radix, b, b, b);
    mp_minus(n, radix, sum, diff, sum);
    mp_plus(n, radix, diff, b, a);
    app::check_roundoff(mp_fft_roundoff(), nfft);
    const int prc = mp_sign(diff) != 0 ? -mp_exponent(diff) : n;
    at.done = app::end_agm_step(at.step, n, log10_radix, prc, &at.previous);
    checkpoints.after_step(at, mp_fft_roundoff(), prc, [&](app::CheckpointWriter &c) {
      c.add(a);
      app::fault_stop("PI_FAULT_KILL_IN_CHECKPOINT", checkpoints.written() + 1);
      c.add(b);
      c.add(sum);
      if (at.done) c.add(diff);
    });
    app::fault_stop("PI_FAULT_KILL_AFTER_STEP", at.step);
  }

  // pi = (s' s - e - e/2) / (s' sum - e) / pow2 with e = (diff/2)^2, s = a + b and s' the upper
  // slice of s; the truncation of s' cancels between numerator and denominator.
  mp_halve(n, radix, diff, diff);
#ifdef PI_FAULT_INJECTION
  // Test builds only: the same square with one coefficient moved off its integer.
  if (const char *amount = std::getenv("PI_FAULT_DISTURB")) {
    mp_fft_load(n, radix, nfft, 0, diff, tmp1fft);
    mp_spec_square(nfft, tmp1fft, iwork, w);
    tmp1fft[nfft / 2 + 1] += std::atof(amount) * (nfft / 2);
    mp_fft_store(n, radix, nfft, tmp1fft, diff);
  } else
#endif
  mp_square_half(t, n, radix, diff, diff, nfft);
  mp_plus(n, radix, a, b, a);
  MemoryTransforms t_keep(tmp1fft, tmp2fft, nullptr, iwork, w);
  mp_product_keep(t_keep, n, radix, a, sum, sum, tmp1, nfft);
  mp_minus(n, radix, sum, diff, sum);
  mp_inv(t_inv, n, radix, sum, b, tmp1, nfft);
  mp_product_self_kept(t_keep, n, radix, a, a, tmp1, nfft);
  mp_minus(n, radix, a, diff, a);
  mp_halve(n, radix, diff, diff);
  mp_minus(n, radix, a, diff, a);
  mp_product(t, n, radix, a, b, a, tmp1, nfft);
  mp_over_int(n, radix, a, at.pow2, a);
  const auto end = std::chrono::steady_clock::now();
  app::progress_end();
  app::check_roundoff(mp_fft_roundoff(), nfft);
#ifdef PI_FAULT_INJECTION
  if (std::getenv("PI_REPORT_ROUNDOFF")) std::fprintf(stderr, "roundoff %.6f\n", mp_fft_roundoff());
#endif

  std::free(tmp3fft);
  std::free(tmp2fft);
  std::free(tmp1fft);
  char *text = app::allocate<char>(size_t(n) * size_t(log10_radix) + 32);
#ifdef PI_FAULT_INJECTION
  // Test builds only: one wrong digit near the front of the result.
  if (app::fault_set("PI_FAULT_RESULT_DIGIT")) mp_digits(a)[1] = (mp_digits(a)[1] + 1) % radix;
#endif
  mp_to_text(written, log10_radix, a, text);  // the guard digits are not written
  app::deliver_result(text, computed, decimals, checkpoints);
  app::report_checkpoints(checkpoints);
  std::free(text);
  std::free(tmp2);
  std::free(tmp1);
  std::free(diff);
  std::free(sum);
  std::free(b);
  std::free(a);
  std::free(w);
  std::free(iwork);

  app::to_both(app::format("%g sec. (real time)\n", seconds_since(start, end)));
  app::finish_run();
  return 0;
}
