#pragma once
// The service's result type: every layer below the HTTP server returns a
// Result instead of throwing, and a Failure carries the HTTP status and the
// message the client sees. `detail` is for the operator's log only.

#include <expected>
#include <string>
#include <utility>

namespace vantory::cloudserver {

struct Failure {
  int status = 500;
  std::string message = "internal server error";
  std::string detail;  // logged, never sent
  // Set by the storage layer when a unique constraint refused a write.
  bool uniqueViolation = false;
  // Set by the storage layer when the transaction may simply be run again.
  bool retryable = false;
};

template <typename T>
using Result = std::expected<T, Failure>;

[[nodiscard]] inline std::unexpected<Failure> fail(int status, std::string message) {
  return std::unexpected(Failure{status, std::move(message), {}});
}

// An internal fault: the client sees "internal server error", the log the cause.
[[nodiscard]] inline std::unexpected<Failure> internal(std::string detail) {
  return std::unexpected(Failure{500, "internal server error", std::move(detail)});
}

}  // namespace vantory::cloudserver

// TRY(expr): the value of a Result, or return its failure from the enclosing
// function (a GNU statement expression, as g++ and clang both accept).
#define TRY(...)                                                            \
  ({                                                                        \
    auto tryResult_ = (__VA_ARGS__);                                        \
    if (!tryResult_) return std::unexpected(std::move(tryResult_).error()); \
    std::move(tryResult_).value();                                          \
  })

// TRY_VOID(expr) for Result<void>.
#define TRY_VOID(...)                                                       \
  do {                                                                      \
    auto tryResult_ = (__VA_ARGS__);                                        \
    if (!tryResult_) return std::unexpected(std::move(tryResult_).error()); \
  } while (0)
