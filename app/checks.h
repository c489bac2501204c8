// app/checks.h: the checks that turn a wrong result into a failed run, shared by both drivers.
//
// Each failing check ends the run through fail() (app/failure.h) with "internal check failed:
// <what>; no digits are written" (the round-off guard with its own message): no digit is
// written, the run's scratch files are removed and the status is 1.
#pragma once

namespace app {

// Fails the run when roundoff (the largest distance the products have shown, NaN for a
// coefficient that was not finite) is above kRoundoffGuard (mp/roundoff.h): no result is
// written.
void check_roundoff(double roundoff, int nfft);

// Fails the run when AGM step `step` (1 for the first) lies beyond `bound`, or when its
// precision (in radix digits, n for an exact zero difference) did not grow beyond that of the
// step before (previous; 0 before the first step): the iteration no longer converges, and
// would run on without end or stop with a wrong result.
void check_agm_step(int step, int bound, long long precision, long long previous);

// The end of AGM step `step` (1 for the first) of a run of n digits of radix 10^log10_radix:
// prints "precision= " for the precision prc of the step's difference (radix digits, n for an
// exact zero) on the console and in the log, checks the step (check_agm_step with `bound`, and
// *previous the precision of the step before, then updated) and moves the progress line on.
// Returns true once four times the precision passes the length: the iteration is done.
bool end_agm_step(int step, int n, int log10_radix, int bound, int prc, long long *previous);

// Fails the run unless text, the result about to be written ("3." and `decimals` digits, then
// the exponent), is pi: exponent 0 and its leading digits (up to 30) those of pi.
void check_result(const char *text, long long decimals);

// The error of a result, in units of the decimal of its digit n - 2 - growth (RunPlan::
// error_decimal), that a cut must allow for: runs of both programs at every form of length show
// at most 4 (bench/results/typical_radix.txt).
constexpr int kErrorSlack = 16;

// The most decimals, at most `decimals`, that can be cut from the text of a result ("3." and
// its decimals, up to decimal error_decimal at least) and be pi's whatever error of up to
// `slack` units of decimal error_decimal the result has. The decimals after the cut up to
// error_decimal, as an integer v of m digits, must keep away from the ends: slack <= v and
// v < 10^m - slack, else an error of that size could reach across the cut (the result reads
// ...4999|9998 where pi reads ...5000|0001, or the other way round).
long long certain_decimals(const char *text, long long decimals, long long error_decimal,
                           int slack);

// Fails the run when the decimals asked for are more than the run computed.
void check_digit_count(long long asked, long long computed);

}  // namespace app
