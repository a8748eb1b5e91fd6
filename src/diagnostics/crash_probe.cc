// Test-only: plants a secret in its memory and environment, logs a few lines
// (one quoting the secret in a URL), then dies as argv[2] says. The crash report
// must name the signal and hold the log lines, and must not hold the secret.
//
//   crash_probe <crash folder> segv|abort|fpe|bus|ill|terminate|overflow
#include <signal.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

#include "diagnostics/crash.h"
#include "diagnostics/log.h"

volatile int gProbeZero = 0;

// External and not inlined, so backtraces show these names.
extern "C" [[gnu::noinline]] void vantoryProbeCrashNow(const char* how) {
  if (std::strcmp(how, "segv") == 0) {
    volatile int* p = nullptr;
    *p = 1;
  } else if (std::strcmp(how, "abort") == 0) {
    std::abort();
  } else if (std::strcmp(how, "fpe") == 0) {
    volatile int seven = 7;  // 1 / x would be folded into a comparison
    std::printf("%d\n", seven / gProbeZero);
  } else if (std::strcmp(how, "bus") == 0) {
    raise(SIGBUS);
  } else if (std::strcmp(how, "ill") == 0) {
    __builtin_trap();
  } else if (std::strcmp(how, "terminate") == 0) {
    throw std::runtime_error("refresh failed for https://api.example.test/v1/me?session=" +
                             std::string(std::getenv("VANTORY_PROBE_SECRET")));
  }
}

extern "C" [[gnu::noinline]] int vantoryProbeRecurse(int depth) {
  if (depth < 0) return 0;  // never: the stack runs out first
  volatile char frame[1024];
  frame[0] = static_cast<char>(depth);
  return vantoryProbeRecurse(depth + 1) + frame[0];
}

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  // No core files from tests.
  rlimit none{0, 0};
  setrlimit(RLIMIT_CORE, &none);

  const char* secret = std::getenv("VANTORY_PROBE_SECRET");
  if (secret == nullptr) return 2;
  // The secret in heap memory, as a request's header would be.
  auto* held = new std::string(std::string("Authorization: Bearer ") + secret);

  if (auto ok = vantory::diagnostics::installCrashHandler(argv[1]); !ok) return 3;
  vantory::diagnostics::logInfo("probe started");
  vantory::diagnostics::logBridgeFailure("SendHttpRequest",
                                         std::string("could not connect: https://api.example.test/?api_key=") + secret);
  vantory::diagnostics::logWarning("probe about to crash");

  if (std::strcmp(argv[2], "overflow") == 0) return vantoryProbeRecurse(0);
  vantoryProbeCrashNow(argv[2]);
  std::printf("%zu\n", held->size());  // keeps the planted string alive and used
  return 0;
}
