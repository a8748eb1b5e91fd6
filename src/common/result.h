#pragma once
// The result type of every backend operation that can fail, and the macros
// that forward its error.
//
// Result<T> is std::expected<T, std::string> under a type marked [[nodiscard]]:
// a caller that drops a result gets a compiler warning even where a declaration
// forgot the attribute. The error is a message for the user, lower case,
// without a final full stop, with its cause after a colon ("read a.json: file
// too large"). It converts to and from std::expected<T, std::string>, so code
// that still spells the standard type keeps working.

#include <expected>
#include <string>
#include <string_view>
#include <utility>

namespace vantory {

template <typename T>
class [[nodiscard]] Result : public std::expected<T, std::string> {
  using Base = std::expected<T, std::string>;

 public:
  using Base::Base;
  Result(const Base& other) : Base(other) {}        // NOLINT(google-explicit-constructor)
  Result(Base&& other) : Base(std::move(other)) {}  // NOLINT(google-explicit-constructor)
};

// "context: cause", the one way messages wrap the error of a step.
[[nodiscard]] inline std::string withContext(std::string_view context, std::string_view cause) {
  std::string out;
  out.reserve(context.size() + 2 + cause.size());
  out.append(context).append(": ").append(cause);
  return out;
}

namespace detail {

inline std::unexpected<std::string> forwardError(std::string&& error) { return std::unexpected(std::move(error)); }
inline std::unexpected<std::string> forwardError(std::string&& error, std::string_view context) {
  return std::unexpected(withContext(context, error));
}

}  // namespace detail

}  // namespace vantory

#define VANTORY_CONCAT_INNER_(a, b) a##b
#define VANTORY_CONCAT_(a, b) VANTORY_CONCAT_INNER_(a, b)

// Binds the value of a result or returns its error from the enclosing function
// (whose return type is any Result or std::expected with a string error):
//
//   VANTORY_TRY(auto url, normalizeUrl(text));
//   VANTORY_TRY(std::string text, readRegularFile(path), "read " + name);  // "read x.json: <cause>"
//
// The optional third argument is the context put in front of the cause.
#define VANTORY_TRY(decl, expr, ...) \
  VANTORY_TRY_IMPL_(VANTORY_CONCAT_(vantoryTryResult_, __LINE__), decl, expr __VA_OPT__(, ) __VA_ARGS__)
#define VANTORY_TRY_IMPL_(tmp, decl, expr, ...)                                                                    \
  auto tmp = (expr);                                                                                               \
  if (!tmp.has_value()) return ::vantory::detail::forwardError(std::move(tmp).error() __VA_OPT__(, ) __VA_ARGS__); \
  decl = std::move(tmp).value()

// The same for a result without a value (Result<void>):
//
//   VANTORY_TRY_VOID(makeDirs(dir));
//   VANTORY_TRY_VOID(migrateLegacyDir(dir()), "move workspace from Dusklar");
#define VANTORY_TRY_VOID(expr, ...)                                                                            \
  do {                                                                                                         \
    auto vantoryTryResult_ = (expr);                                                                           \
    if (!vantoryTryResult_.has_value())                                                                        \
      return ::vantory::detail::forwardError(std::move(vantoryTryResult_).error() __VA_OPT__(, ) __VA_ARGS__); \
  } while (false)
