#pragma once
// Big response bodies are copied a few times on their way to the page. On
// virtual machines the page faults of fresh 4 KiB pages cost more than the
// copies themselves, so large buffers ask the kernel for transparent huge pages.

#include <cstddef>
#include <string>

namespace vantory {

// Below this a buffer is small enough that the advice is not worth a system call.
inline constexpr std::size_t kLargeBufferBytes = 4 * 1024 * 1024;

// Reserves capacity for at least `bytes` and advises huge pages for large ones.
void reserveLarge(std::string& s, std::size_t bytes);

}  // namespace vantory
