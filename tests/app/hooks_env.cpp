// tests/app/hooks_env.cpp: the hooks of the programs' test builds (app/hooks.h), which take the
// faults to provoke from the environment:
//   PI_FAULT_MEMORY_AVAILABLE, PI_FAULT_DISK_AVAILABLE   bytes the run sees as available
//   PI_FAULT_LOG10_RADIX                                 the radix forced (decimal digits)
//   PI_FAULT_PLANNED_RADIX                               the radix a plan takes at every
//                                                        length, unmeasured (decimal digits,
//                                                        at most what the length allows)
//   PI_FAULT_DISTURB                                     every product's middle coefficient
//                                                        moved off its integer by that much
//                                                        (a number, "nan" or "inf") before
//                                                        its store
//   PI_FAULT_UNCHECKED                                   a --digits run leaves its products
//                                                        unchecked (to time what checks cost)
//   PI_FAULT_SKIP_SQRT                                   the AGM step leaves out its root
//   PI_FAULT_KILL_AFTER_STEP, PI_FAULT_KILL_IN_CHECKPOINT the process kills itself (SIGKILL)
//                                                        after that step, or while writing
//                                                        that checkpoint
//   PI_FAULT_CHECKPOINT_EVERY_STEP                       a checkpoint after every step
//   PI_FAULT_RESULT_DIGIT                                digit 1 of the result raised by one
//   PI_REPORT_RESULT                                     the file that receives the result as
//                                                        computed, every digit of it
//   PI_REPORT_ROUNDOFF, PI_REPORT_CHECKPOINTS            lines on standard error at the end:
//                                                        "roundoff <largest distance>",
//                                                        "checkpoints <count> in <s> s"
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "app/hooks.h"

namespace app {
namespace {

long long number_in(const char *name, long long value) {
  const char *text = std::getenv(name);
  return text ? std::atoll(text) : value;
}

bool set(const char *name) { return std::getenv(name) != nullptr; }

// Moves the coefficient in the middle of every product by `amount` of its unit.
class DisturbingWatch : public ProductWatch {
 public:
  explicit DisturbingWatch(double amount) : amount_(amount) {}
  void before_store(int nfft, double *din) override {
    din[nfft / 2 + 1] += amount_ * (nfft / 2);
  }

 private:
  double amount_;
};

class EnvHooks : public RunHooks {
 public:
  long long memory_available(long long reported) const override {
    return number_in("PI_FAULT_MEMORY_AVAILABLE", reported);
  }
  long long disk_available(long long reported) const override {
    return number_in("PI_FAULT_DISK_AVAILABLE", reported);
  }
  int log10_radix(int chosen) const override {
    return int(number_in("PI_FAULT_LOG10_RADIX", chosen));
  }
  int planned_log10_radix() const override { return int(number_in("PI_FAULT_PLANNED_RADIX", 0)); }
  std::unique_ptr<ProductWatch> product_watch() const override {
    if (const char *amount = std::getenv("PI_FAULT_DISTURB"))
      return std::make_unique<DisturbingWatch>(std::atof(amount));
    return std::make_unique<ProductWatch>();
  }
  bool check_products(bool planned) const override {
    return planned && !set("PI_FAULT_UNCHECKED");
  }
  bool skip_root() const override { return set("PI_FAULT_SKIP_SQRT"); }
  void after_step(int step) const override {
    if (number_in("PI_FAULT_KILL_AFTER_STEP", -1) == step) std::raise(SIGKILL);
  }
  void writing_checkpoint(int number) const override {
    if (number_in("PI_FAULT_KILL_IN_CHECKPOINT", -1) == number) std::raise(SIGKILL);
  }
  double checkpoint_interval(double seconds) const override {
    return set("PI_FAULT_CHECKPOINT_EVERY_STEP") ? 0.0 : seconds;
  }
  long result_digit(long digit, int radix) const override {
    return set("PI_FAULT_RESULT_DIGIT") ? (digit + 1) % radix : digit;
  }
  void computed(const char *text) const override {
    const char *path = std::getenv("PI_REPORT_RESULT");
    if (!path) return;
    if (std::FILE *f = std::fopen(path, "w")) {
      std::fputs(text, f);
      std::fclose(f);
    }
  }
  void report(double roundoff, int checkpoints, double seconds_writing) const override {
    if (set("PI_REPORT_ROUNDOFF")) std::fprintf(stderr, "roundoff %.6f\n", roundoff);
    if (set("PI_REPORT_CHECKPOINTS"))
      std::fprintf(stderr, "checkpoints %d in %.3f s\n", checkpoints, seconds_writing);
  }
};

}  // namespace

const RunHooks &run_hooks() {
  static const EnvHooks hooks;
  return hooks;
}

}  // namespace app
