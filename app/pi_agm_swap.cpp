// pi_agm_swap: decimal digits of pi by the arithmetic-geometric mean for machines with little
// memory. Only three numbers with 16-bit digits and one transform array live in memory
// (14 nfft + 52 bytes); every other value waits in a swap file of the working directory.
//
// What is particular to this program: a slot of the schedule is a swap file, every operation
// runs on the one transform array with its second transform in a file, and the text of the
// result is formed in the transform array.
#include <cassert>
#include <cstdint>
#include <string>

#include "app/driver.h"
#include "app/programs.h"
#include "app/swap_dirs.h"
#include "mp/roundoff.h"
#include "swap/swap_file.h"
#include "swap/swap_exact_transforms.h"
#include "swap/swap_transforms.h"

namespace {

struct SwapProgram {
  static const app::ProgramTraits &traits() { return app::kSwapProgram; }

  // Radix: the largest power of ten, at most 10^4 so that every digit fits 16 bits, whose
  // worst-case product at length nfft still rounds safely (mp/roundoff.h).
  static RadixChoice radix_test_in(int nfft, double *tmpfft) {
    mpswap::SwapTransforms t(tmpfft);
    return mp_choose_radix(t.radix_error_test(nfft + 2, 10, nfft), nfft + 2, kSwapRadixPolicy);
  }

  static RadixChoice radix_test(int nfft) {
    app::RunArrays arrays({traits().arrays(nfft)[app::kSwapTransform]});
    return radix_test_in(nfft, arrays.get<double>(0));
  }

  // The radix of a checked run: 10^4 unless the typical square says less.
  static RadixChoice typical_radix_in(int nfft, double *tmpfft) {
    mpswap::SwapTransforms t(tmpfft);
    return mp_choose_typical_radix(app::most_checked_radix(traits(), nfft), app::kTypicalLimit,
                                   [&](int radix) { return t.typical_error_test(radix, nfft); });
  }

  static RadixChoice typical_radix(int nfft) {
    app::RunArrays arrays({traits().arrays(nfft)[app::kSwapTransform]});
    return typical_radix_in(nfft, arrays.get<double>(0));
  }

  // Each swap name goes in its directory (app/swap_dirs.h), and what a run killed earlier left
  // there goes, as a name: links are not followed.
  static void prepare() {
    app::set_scratch_cleanup(mpswap::f_swap_remove_all);
    translate_failures(ProductWatch(), 0, [] {
      for (const char *name : app::kSwapFiles) {
        mpswap::f_swap_place(name, app::swap_directory_fd(name));
        mpswap::f_swap_clear(name);
      }
    });
  }

  // A product that did not round safely leaves garbage that a later read refuses: the round-off
  // is then the cause to report.
  template <class F>
  static void translate_failures(const ProductWatch &watch, int nfft, F f) {
    try {
      f();
    } catch (const mpswap::swap_error &e) {
      if (nfft > 0) app::check_roundoff(watch.largest(), nfft);
      const std::string what = e.what();  // "<file>: <reason>"
      app::fail("swap file " + app::swap_file_shown(e.file) + what.substr(e.file.size()));
    }
  }

  class Store {
   public:
    using Digit = int16_t;

    Store(const app::RunPlan &plan, ProductWatch &watch)
        : plan_(plan), arrays_(plan.arrays), watch_(watch),
          bytes_(mp_bytes<int16_t>(plan.n)) {
      a = arrays_.get<int16_t>(app::kSwapNumberA);
      b = arrays_.get<int16_t>(app::kSwapNumberB);
      diff = arrays_.get<int16_t>(app::kSwapNumberDiff);
      tmpfft_ = arrays_.get<double>(app::kSwapTransform);
    }

    Digit *a, *b, *diff;

    void park(app::Slot s, Digit *&x) { mpswap::f_swap_out(bytes_, file(s), x); }
    // The slot is empty afterwards: its file goes at once, and with it its pages in the page
    // cache, written or not.
    void unpark(app::Slot s, Digit *&x) {
      mpswap::f_swap_in_number(bytes_, plan_.radix.radix, file(s), x);
      mpswap::f_swap_remove(file(s));
    }
    // Read into the transform array, which is free between operations: 8 (nfft + 2) bytes
    // against 2n + 8.
    const Digit *parked(app::Slot s) {
      Digit *spare = reinterpret_cast<Digit *>(tmpfft_);
      mpswap::f_swap_in_number(bytes_, plan_.radix.radix, file(s), spare);
      return spare;
    }
    void leave() {
      mpswap::f_swap_remove(app::kSwapSlotHalf);
      mpswap::f_swap_remove(app::kSwapSlotSum);
    }

    mpswap::SwapTransforms transforms() {
      mpswap::SwapTransforms t(tmpfft_, plan_.nfft, "tmp1fft.swp", &watch_);
      if (saved_) t.caller_holds_second_park();
      return t;
    }
    mpswap::SwapExactTransforms exact_transforms() {
      mpswap::SwapExactTransforms t(tmpfft_, "tmp1fft.swp", &watch_);
      if (saved_) t.caller_holds_second_park();
      return t;
    }

    // The copy waits in the second park file of the operations, which products never use.
    void save(const Digit *x) {
      mpswap::f_swap_out(bytes_, kSaved, x);
      saved_ = true;
    }
    void restore(Digit *x) { mpswap::f_swap_in_number(bytes_, plan_.radix.radix, kSaved, x); }
    void drop_saved() {
      mpswap::f_swap_remove(kSaved);
      saved_ = false;
    }

    RadixChoice radix_test() { return radix_test_in(plan_.nfft, tmpfft_); }
    RadixChoice typical_radix() { return typical_radix_in(plan_.nfft, tmpfft_); }

    // The transform array is free by then and holds the text: 8 (nfft + 2) bytes against at most
    // 4 nfft + 23 characters.
    char *text(size_t bytes) {
      assert(bytes <= plan_.arrays[app::kSwapTransform].bytes());
      (void)bytes;
      return reinterpret_cast<char *>(tmpfft_);
    }

   private:
    static constexpr const char *kSaved = mpswap::SwapTransforms::kParkFiles[1];
    static const char *file(app::Slot s) {
      return s == app::Slot::sum ? app::kSwapSlotSum : app::kSwapSlotHalf;
    }

    const app::RunPlan &plan_;
    app::RunArrays arrays_;
    ProductWatch &watch_;
    size_t bytes_;  // one whole number, 2n + 8
    double *tmpfft_;
    bool saved_ = false;
  };
};

}  // namespace

int main(int argc, char **argv) { return app::run_main<SwapProgram>(argc, argv); }
