// app/arrays.h: the arrays of a run, allocated once from their list and released at its end.
//
// An array of several large pages starts on a large-page boundary, so that a system that backs
// memory with large pages of its own accord can give them to its whole large pages. The program
// does not ask for them: the products no longer reorder their arrays, and with small pages they
// ran as fast, while a virtual machine that hands freed memory back to its host was several
// times slower to give a large page than the small pages of the same bytes.
#pragma once

#include <cstddef>
#include <vector>

namespace app {

// bytes from the heap, released with std::free; nullptr when there are none. With several
// threads the large pages of a long array are touched at once, shared among them.
void *allocate_bytes(size_t bytes);

// One array of a run: count elements of element_bytes bytes each.
struct ArrayShape {
  const char *name;
  size_t count;
  size_t element_bytes;
  size_t bytes() const { return count * element_bytes; }
};

// The arrays of a list, allocated in its order when constructed (a failure throws
// AllocationFailure, app/failure.h, with the arrays allocated so far released) and released
// when destroyed, or one by one with release().
class RunArrays {
 public:
  explicit RunArrays(const std::vector<ArrayShape> &list);
  ~RunArrays();
  RunArrays(const RunArrays &) = delete;
  RunArrays &operator=(const RunArrays &) = delete;

  template <class T>
  T *get(size_t i) const {
    return static_cast<T *>(arrays_[i]);
  }
  void release(size_t i);

 private:
  std::vector<void *> arrays_;
};

}  // namespace app
