#include "app/arrays.h"

#include <cstdint>
#include <cstdlib>

#include "app/failure.h"
#include "par/parallel.h"

namespace app {

void *allocate_bytes(size_t bytes) {
  constexpr size_t kLargePage = size_t(2) << 20;
  if (bytes < 2 * kLargePage) return std::malloc(bytes);
  const size_t whole = bytes / kLargePage * kLargePage;
  void *p = std::aligned_alloc(kLargePage, whole + kLargePage);  // a multiple of the alignment
  // With several threads, the whole large pages are touched now, shared among them: the system
  // clears a page at its first touch, and on a virtual machine it may first have to get the
  // memory from its host, which can take several times the computation's own time for an
  // array. Touched later, that work falls on whichever thread reaches a page first, often the
  // one the others wait for. The run writes every byte of these arrays, so the resident size
  // stays the same.
  if (p && par::threads() > 1) {
    constexpr int64_t kPage = 4096, kPerLarge = int64_t(kLargePage) / kPage;
    char *const bytes_at = static_cast<char *>(p);
    par::for_parts(int64_t(whole / kLargePage), 1, 1, [bytes_at](int64_t begin, int64_t end) {
      for (int64_t k = begin * kPerLarge; k < end * kPerLarge; k++) bytes_at[k * kPage] = 0;
    });
  }
  return p;
}

RunArrays::RunArrays(const std::vector<ArrayShape> &list) {
  arrays_.reserve(list.size());
  for (const ArrayShape &a : list) {
    void *p = allocate_bytes(a.bytes() > 0 ? a.bytes() : 1);
    if (!p) {
      for (void *q : arrays_) std::free(q);
      arrays_.clear();
      throw AllocationFailure();
    }
    arrays_.push_back(p);
  }
}

RunArrays::~RunArrays() {
  for (size_t i = arrays_.size(); i-- > 0;) std::free(arrays_[i]);
}

void RunArrays::release(size_t i) {
  std::free(arrays_[i]);
  arrays_[i] = nullptr;
}

}  // namespace app
