// pi_agm: decimal digits of pi by the arithmetic-geometric mean, every number in memory.
//
// What is particular to this program: its numbers and transform arrays all lie in memory, a
// slot of the schedule is an array of its own, and the products run with the FFT tables.
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>

#include "app/driver.h"
#include "app/programs.h"
#include "mp/exact_transforms.h"
#include "mp/memory_transforms.h"
#include "mp/roundoff.h"

namespace {

struct MemoryProgram {
  static const app::ProgramTraits &traits() { return app::kMemoryProgram; }

  // The radix test at nfft in its own work area, tables and transform array; as the first
  // product at that length it builds the tables of w.
  static RadixChoice radix_test_in(int nfft, int *iwork, double *w, double *tmpfft) {
    iwork[0] = 0;
    MemoryTransforms t(tmpfft, nullptr, nullptr, iwork, w);
    return mp_choose_radix(t.radix_error_test(nfft + 2, 10, nfft), nfft + 2, kMemoryRadixPolicy);
  }

  static RadixChoice radix_test(int nfft) {
    const std::vector<app::ArrayShape> all = traits().arrays(nfft);
    app::RunArrays arrays({all[app::kIwork], all[app::kTables], all[app::kTransform1]});
    return radix_test_in(nfft, arrays.get<int>(0), arrays.get<double>(1), arrays.get<double>(2));
  }

  // The radix of a checked run: the typical square at each radix from the most it may take down;
  // as the first product at nfft it builds the tables of w.
  static RadixChoice typical_radix_in(int nfft, int *iwork, double *w, double *tmpfft) {
    iwork[0] = 0;
    MemoryTransforms t(tmpfft, nullptr, nullptr, iwork, w);
    return mp_choose_typical_radix(app::most_checked_radix(traits(), nfft), app::kTypicalLimit,
                                   [&](int radix) { return t.typical_error_test(radix, nfft); });
  }

  static RadixChoice typical_radix(int nfft) {
    const std::vector<app::ArrayShape> all = traits().arrays(nfft);
    app::RunArrays arrays({all[app::kIwork], all[app::kTables], all[app::kTransform1]});
    return typical_radix_in(nfft, arrays.get<int>(0), arrays.get<double>(1),
                            arrays.get<double>(2));
  }

  static void prepare() {}

  template <class F>
  static void translate_failures(const ProductWatch &, int, F f) {
    f();
  }

  class Store {
   public:
    using Digit = int32_t;

    Store(const app::RunPlan &plan, ProductWatch &watch)
        : plan_(plan), arrays_(plan.arrays), watch_(watch) {
      a = arrays_.get<int32_t>(app::kNumberA);
      b = arrays_.get<int32_t>(app::kNumberB);
      diff = arrays_.get<int32_t>(app::kNumberDiff);
      slots_[int(app::Slot::sum)] = arrays_.get<int32_t>(app::kSlotSum);
      slots_[int(app::Slot::half)] = arrays_.get<int32_t>(app::kSlotHalf);
      iwork_ = arrays_.get<int>(app::kIwork);
      iwork_[0] = 0;
    }

    Digit *a, *b, *diff;

    void park(app::Slot s, Digit *&x) { std::swap(x, slots_[int(s)]); }
    void unpark(app::Slot s, Digit *&x) { std::swap(x, slots_[int(s)]); }
    const Digit *parked(app::Slot s) const { return slots_[int(s)]; }
    void leave() {}

    // The products and roots use the three transform arrays, and the square roots the spare
    // number as their third.
    MemoryTransforms transforms() {
      return MemoryTransforms(arrays_.get<double>(app::kTransform1),
                              arrays_.get<double>(app::kTransform2),
                              arrays_.get<double>(app::kTransform3), iwork_,
                              arrays_.get<double>(app::kTables), arrays_.get<int32_t>(app::kSpare),
                              MemoryTransforms::Kept::nothing, &watch_);
    }

    MemoryExactTransforms exact_transforms() {
      return MemoryExactTransforms(arrays_.get<double>(app::kTransform1),
                                   arrays_.get<double>(app::kTransform2),
                                   arrays_.get<double>(app::kTransform3), iwork_,
                                   arrays_.get<double>(app::kTables),
                                   arrays_.get<int32_t>(app::kSpare), &watch_);
    }

    // The copy waits in the spare number, which only the Newton iterations use.
    void save(const Digit *x) {
      std::memcpy(arrays_.get<int32_t>(app::kSpare), x, mp_bytes<int32_t>(plan_.n));
    }
    void restore(Digit *x) {
      std::memcpy(x, arrays_.get<int32_t>(app::kSpare), mp_bytes<int32_t>(plan_.n));
    }
    void drop_saved() {}

    RadixChoice radix_test() {
      return radix_test_in(plan_.nfft, iwork_, arrays_.get<double>(app::kTables),
                           arrays_.get<double>(app::kTransform1));
    }
    RadixChoice typical_radix() {
      return typical_radix_in(plan_.nfft, iwork_, arrays_.get<double>(app::kTables),
                              arrays_.get<double>(app::kTransform1));
    }

    // The transform arrays are free by then; the text takes their place.
    char *text(size_t bytes) {
      arrays_.release(app::kTransform3);
      arrays_.release(app::kTransform2);
      arrays_.release(app::kTransform1);
      text_.reset(new app::RunArrays({{"text", bytes, 1}}));
      return text_->get<char>(0);
    }

   private:
    const app::RunPlan &plan_;
    app::RunArrays arrays_;
    ProductWatch &watch_;
    Digit *slots_[2];
    int *iwork_;
    std::unique_ptr<app::RunArrays> text_;
  };
};

}  // namespace

int main(int argc, char **argv) { return app::run_main<MemoryProgram>(argc, argv); }
