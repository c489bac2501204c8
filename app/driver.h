// app/driver.h: the run of a program from its command line to its exit status, written once for
// both programs over what each keeps differently.
//
// A Program gives:
//   static const ProgramTraits &traits()                         what the program is (app/programs.h)
//   static RadixChoice radix_test(int nfft)                  the radix test at nfft in arrays of
//                                                            its own, for --plan
//   static RadixChoice typical_radix(int nfft)               the radix of a checked run at nfft
//                                                            (mp_choose_typical_radix) in arrays
//                                                            of its own, for --digits
//   explicit Store(const RunPlan &, ProductWatch &)          the store of a run (app/schedule.h):
//                                                            it allocates the plan's arrays
//   RadixChoice Store::radix_test()                          the radix test in the run's arrays
//   RadixChoice Store::typical_radix()                       typical_radix in the run's arrays
//   Store::exact_transforms()                                the back-end of the exact route
//   void Store::save(const Digit *x), restore(Digit *x),     a copy of x that an operation of a
//        drop_saved()                                        checked run overwrites, for its
//                                                            second run on the exact route
//   char *Store::text(size_t bytes)                          room for the result's text once the
//                                                            calculation is done
//   static void prepare()                                    what the program removes at its start
//                                                            (the swap program: what stands at its
//                                                            swap files' names)
//   template <class F>
//   static void translate_failures(const ProductWatch &, int nfft, F f)
//                                                            runs f, turning the failures of the
//                                                            program's own files into Failure
// The run: the command line, the start (app/start.h), the plan with the checks of memory and
// disk before anything large is allocated, the arrays, the radix test, the calculation, the
// result, the time line. Every failure is caught here (app/failure.h).
#pragma once

#include <chrono>
#include <cstdio>

#include "app/arrays.h"
#include "app/checkpoint.h"
#include "app/checks.h"
#include "app/command_line.h"
#include "app/console.h"
#include "app/failure.h"
#include "app/hooks.h"
#include "app/plan.h"
#include "app/progress.h"
#include "app/resources.h"
#include "app/result_file.h"
#include "app/run_guard.h"
#include "app/schedule.h"
#include "app/start.h"
#include "app/swap_dirs.h"
#include "mp/text.h"

namespace app {

// The radix a plan takes at its length: what measure() gives (the typical square or the radix
// test, in arrays of its own), or the radix the hooks fix, at most `most`.
template <class Measure>
RadixChoice planned_radix(const RadixChoice &most, Measure measure) {
  const int fixed = run_hooks().planned_log10_radix();
  if (fixed <= 0) return measure();
  RadixChoice c;
  c.log10_radix = fixed < most.log10_radix ? fixed : most.log10_radix;
  c.radix = 1;
  for (int k = 0; k < c.log10_radix; k++) c.radix *= 10;
  return c;
}

// The plan of a run with --digits D: the shortest length 2^k, 3 2^k or 5 2^k whose run gives at
// least D decimals, which is also the cheapest (a product of 3 2^k doubles takes about 0.73 of
// the time of one of 2^(k+2), one of 5 2^k about 0.61 of 2^(k+3): bench/results/fft_lengths.txt),
// passing over the lengths whose radix could not give them. Such a run checks every product, and
// its radix follows the typical square (Program::typical_radix); each length is checked for
// memory and disk before its radix is measured.
template <class Program>
RunPlan plan_for_digits(const Request &request, int threads, int shortest = 0) {
  const ProgramTraits &p = Program::traits();
  for (const int nfft : digit_lengths()) {
    if (nfft < shortest) continue;
    const RunPlan most = plan_before_typical(p, nfft, request, threads);
    if (most.computed < request.digits) continue;
    check_resources(most, run_hooks().memory_available(memory_available()),
                    run_hooks().disk_available(disk_available()));
    const RadixChoice radix =
        planned_radix(most.radix, [nfft] { return Program::typical_radix(nfft); });
    const RunPlan plan = make_plan(p, nfft, radix, true, request, threads, true);
    if (plan.computed >= request.digits) return plan;
  }
  throw UsageError(format("--digits %lld is more than %s can give", request.digits, p.info.name));
}

template <class Program>
int run(const Request &request) {
  const ProgramTraits &p = Program::traits();
  const int entered = start_run(p.info, request);
  const int threads = par::threads();
  Program::prepare();
  RunPlan plan = request.digits > 0 ? plan_for_digits<Program>(request, threads)
                                    : plan_before_test(p, round_length(entered), request, threads);
  check_resources(plan, run_hooks().memory_available(memory_available()),
                  run_hooks().disk_available(disk_available()));
  if (request.action == Request::Action::plan) {
    if (!plan.radix_measured) {  // -n: never checked
      const int nfft = plan.nfft;
      const RadixChoice radix =
          planned_radix(plan.radix, [nfft] { return Program::radix_test(nfft); });
      plan = make_plan(p, nfft, radix, true, request, threads);
    }
    const CheckpointOnDisk old = checkpoint_on_disk(p.id, plan.nfft, plan.checked);
    // The working directory's figures; its lines name the swap files only if some lie on its
    // file system (without --swap-dir: all of them, and `here` is the plan).
    const RunPlan here = working_directory_part(plan);
    to_console(plan_text(here.swap_peak > 0 ? plan : here, disk_need(here, old.bytes, plan.checkpoints),
                         disk_need(here, 0, false)) +
               swap_directories_text(plan));
    finish_run();
    return 0;
  }

  // A --digits run whose last decimal is not certain (its result lies too close to a boundary)
  // computes again at the next length.
  for (;;) {
    const std::unique_ptr<ProductWatch> watch = run_hooks().product_watch();
    watch->check_products(run_hooks().check_products(plan.checked));
    typename Program::Store store(plan, *watch);
    RadixChoice radix = plan.checked ? store.typical_radix() : store.radix_test();
    radix.log10_radix = run_hooks().log10_radix(radix.log10_radix);
    radix.radix = 1;
    for (int k = 0; k < radix.log10_radix; k++) radix.radix *= 10;
    plan = make_plan(p, plan.nfft, radix, true, request, threads, plan.checked);

    const std::string params =
        format("nfft= %d\nradix= %d\nerror_margin= %g\n", plan.nfft, plan.radix.radix,
               plan.radix.error_margin) +
        format("calculating %lld digits of PI...\n", plan.decimals);
    to_console(params);
    to_log(params);
    const auto start = std::chrono::steady_clock::now();
    progress_begin(plan.steps_expected);
    RunCheckpoints checkpoints(p.id, plan.nfft, plan.radix.radix, plan.radix.log10_radix, plan.n,
                               plan.checked, plan.checkpoints,
                               run_hooks().checkpoint_interval(30.0));
    Program::translate_failures(*watch, plan.nfft,
                                [&] { calculate(store, plan, checkpoints, *watch); });
    const auto end = std::chrono::steady_clock::now();
    progress_end();
    run_hooks().report(watch->largest(), checkpoints.written(), checkpoints.seconds_writing());
    if (plan.checked)
      to_log(format("products checked: %ld, failed their check: %ld, formed again exactly: %ld\n",
                    watch->checked(), watch->failures(), watch->exact()));

    using Digit = typename Program::Store::Digit;
    char *text = store.text(plan.text_bytes);
    mp_digits(store.a)[1] =
        Digit(run_hooks().result_digit(long(mp_digits(store.a)[1]), plan.radix.radix));
    mp_to_text(plan.n, plan.radix.log10_radix, store.a, text);
    run_hooks().computed(text);
    const long long certain =
        certain_decimals(text, plan.decimals, plan.error_decimal, kErrorSlack);
    if (certain < plan.decimals) {
      const std::string why = format(
          "decimal %lld is not certain: the result lies within its error of a change of it", certain + 1);
      if (plan.asked > 0) {
        to_both(why + "; computing again at a longer length\n");
        if (checkpoints.owns_file()) remove_checkpoint();
        plan = plan_for_digits<Program>(request, threads, plan.nfft + 1);
        continue;
      }
      to_both(why + format("; pi.dat receives %lld digits\n", certain));
      plan.decimals = certain;
    }
    cut_decimals(text, plan.computed);  // no guard digits
    deliver_result(text, plan.computed, plan.decimals, checkpoints);
    to_both(format("%g sec. (real time)\n", std::chrono::duration<double>(end - start).count()));
    break;
  }
  finish_run();
  return 0;
}

// main of a program: the run, with every failure turned into its message and status.
template <class Program>
int run_main(int argc, char **argv) {
  const ProgramInfo &info = Program::traits().info;
  return guarded(info, [&] {
    const Request request = parse_command_line(argc, argv, info);
    switch (request.action) {
      case Request::Action::help:
        print_usage(info);
        return 0;
      case Request::Action::version:
        std::printf("Calculation of PI using FFT and AGM, %s\n", info.version);
        return 0;
      default:
        return run<Program>(request);
    }
  });
}

}  // namespace app
