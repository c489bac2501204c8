// app/hooks.h: where a test build of a program may provoke the failures a sound run never meets.
//
// The schedule and the checks of a run ask run_hooks() at the places below. The programs link
// app/hooks_none.cpp, whose hooks change nothing; their test builds link a set that reads its
// faults from the environment (tests/app/hooks_env.cpp). Nothing else differs between the two
// builds.
#pragma once

#include <memory>

#include "mp/roundoff.h"

namespace app {

class RunHooks {
 public:
  virtual ~RunHooks() = default;

  // The memory and disk the run sees, from what the system reports.
  virtual long long memory_available(long long reported) const { return reported; }
  virtual long long disk_available(long long reported) const { return reported; }
  // The decimal digits of the radix the run uses, from what its radix test chose.
  virtual int log10_radix(int chosen) const { return chosen; }
  // The decimal digits of the radix a plan takes at every length instead of measuring it (the
  // typical square of --digits, the radix test of --plan -n), 0 to measure: the plans of the
  // longest runs can then be made without a transform array of their length.
  virtual int planned_log10_radix() const { return 0; }
  // Whether a run checks its products, from what its plan says.
  virtual bool check_products(bool planned) const { return planned; }
  // The round-off watch of the run: it is told of every product's store.
  virtual std::unique_ptr<ProductWatch> product_watch() const {
    return std::make_unique<ProductWatch>();
  }
  // Whether the AGM step leaves out its square root (a pair that never meets).
  virtual bool skip_root() const { return false; }
  // After AGM step `step`; while checkpoint number `number` is being written.
  virtual void after_step(int step) const { (void)step; }
  virtual void writing_checkpoint(int number) const { (void)number; }
  // The time between checkpoints.
  virtual double checkpoint_interval(double seconds) const { return seconds; }
  // Digit 1 of the result, from what the run computed.
  virtual long result_digit(long digit, int radix) const {
    (void)radix;
    return digit;
  }
  // The result as computed, every digit of it (before the guard digits are cut).
  virtual void computed(const char *text) const { (void)text; }
  // The end of the calculation: what the round-off watch and the checkpoints saw.
  virtual void report(double roundoff, int checkpoints, double seconds_writing) const {
    (void)roundoff;
    (void)checkpoints;
    (void)seconds_writing;
  }
};

// The hooks of this build.
const RunHooks &run_hooks();

}  // namespace app
