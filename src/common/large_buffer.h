#pragma once
// Big response bodies are copied a few times on their way to the page. On
// virtual machines the page faults of fresh 4 KiB pages cost more than the
// copies themselves, so large buffers ask the kernel for transparent huge pages.

#include <cstddef>
#include <string>

namespace vantory {

// Below this a buffer is small enough that the advice is not worth a system call.
inline constexpr std::size_t kLargeBufferBytes = 4 * 1024 * 1024;

// Advises transparent huge pages for the whole 2 MiB pages inside a large
// block of memory the caller owns; small blocks and refusals change nothing.
void adviseHugePages(const void* data, std::size_t bytes);

// Reserves capacity for at least `bytes` and advises huge pages for large ones.
void reserveLarge(std::string& s, std::size_t bytes);

// For as long as one lives, malloc grows its heaps in 64 MiB steps instead of
// 128 KiB: a job that builds a tree of a million nodes (a big definition)
// then pays a few system calls instead of hundreds, and its threads stop
// waiting on each other's. Its fast bins are off meanwhile, so freeing that
// tree does not consolidate them at every large block. When the last one ends
// both go back to normal, and malloc returns the memory freed meanwhile as it
// usually does.
class LargeHeapSteps {
 public:
  explicit LargeHeapSteps(bool wanted);
  ~LargeHeapSteps();
  LargeHeapSteps(const LargeHeapSteps&) = delete;
  LargeHeapSteps& operator=(const LargeHeapSteps&) = delete;

 private:
  bool active_;
};

}  // namespace vantory
