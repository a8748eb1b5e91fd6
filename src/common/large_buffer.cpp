#include "common/large_buffer.h"

#include <malloc.h>
#include <sys/mman.h>

#include <cstdint>
#include <mutex>

namespace vantory {

void adviseHugePages(const void* data, std::size_t bytes) {
  if (bytes < kLargeBufferBytes) return;
  constexpr std::uintptr_t kHuge = 2 * 1024 * 1024;
  auto begin = reinterpret_cast<std::uintptr_t>(data);
  auto end = begin + bytes;
  std::uintptr_t from = (begin + kHuge - 1) & ~(kHuge - 1);
  std::uintptr_t to = end & ~(kHuge - 1);
  // Advice only: where the kernel declines, the memory works the same.
  if (to > from) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
}

void reserveLarge(std::string& s, std::size_t bytes) {
  if (bytes <= s.capacity()) return;
  s.reserve(bytes);
  adviseHugePages(s.data(), s.capacity());
}

namespace {

constexpr int kLargeTopPad = 64 * 1024 * 1024;
constexpr int kDefaultTopPad = 128 * 1024;                                       // glibc's default
constexpr int kDefaultMaxFast = 64 * static_cast<int>(sizeof(std::size_t)) / 4;  // glibc's default

std::mutex g_stepsMutex;
int g_stepsHolders = 0;

}  // namespace

LargeHeapSteps::LargeHeapSteps(bool wanted) : active_(wanted) {
  if (!active_) return;
  std::lock_guard lock(g_stepsMutex);
  if (g_stepsHolders++ == 0) {
    ::mallopt(M_TOP_PAD, kLargeTopPad);
    // Freeing a million small nodes next to large arrays sent every large
    // free through a consolidation of the fast bins: a tenth of a big import.
    ::mallopt(M_MXFAST, 0);
  }
}

LargeHeapSteps::~LargeHeapSteps() {
  if (!active_) return;
  std::lock_guard lock(g_stepsMutex);
  // Not malloc_trim(): it costs a tenth of a big import. The next free at a
  // heap's top gives back what lies beyond the normal step.
  if (--g_stepsHolders == 0) {
    ::mallopt(M_TOP_PAD, kDefaultTopPad);
    ::mallopt(M_MXFAST, kDefaultMaxFast);
  }
}

}  // namespace vantory
