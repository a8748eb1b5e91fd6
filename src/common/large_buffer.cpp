#include "common/large_buffer.h"

#include <sys/mman.h>

#include <cstdint>

namespace vantory {

void reserveLarge(std::string& s, std::size_t bytes) {
  if (bytes <= s.capacity()) return;
  s.reserve(bytes);
  if (bytes < kLargeBufferBytes) return;
  constexpr std::uintptr_t kHuge = 2 * 1024 * 1024;
  auto begin = reinterpret_cast<std::uintptr_t>(s.data());
  auto end = begin + s.capacity();
  std::uintptr_t from = (begin + kHuge - 1) & ~(kHuge - 1);
  std::uintptr_t to = end & ~(kHuge - 1);
  // Advice only: where the kernel declines, the buffer works the same.
  if (to > from) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
}

}  // namespace vantory
