/*
 * Runs the error-forwarding macros inside small helper functions and checks the value or message
 * that comes out, including conversion between Result and std::expected.
 */
#include "common/result.h"

#include <gtest/gtest.h>

namespace vantory {
namespace {

Result<int> parsePositive(int v) {
  if (v <= 0) return std::unexpected("not positive");
  return v;
}

Result<void> check(bool ok) {
  if (!ok) return std::unexpected("check failed");
  return {};
}

Result<int> doubled(int v) {
  VANTORY_TRY(int n, parsePositive(v));
  return 2 * n;
}

Result<int> doubledWithContext(int v) {
  // The context is evaluated only on failure, as the macro places it in the return statement.
  VANTORY_TRY(auto n, parsePositive(v), "read value " + std::to_string(v));
  return 2 * n;
}

std::expected<std::string, std::string> checkedStandard(bool ok) {
  VANTORY_TRY_VOID(check(ok));
  // When ok is false the line above has already returned, so this context never shows up in a
  // message.
  VANTORY_TRY_VOID(check(ok), "never reached");
  return "fine";
}

Result<std::string> fromStandard(bool ok) { return checkedStandard(ok); }

TEST(Result, TryForwardsErrorsAndValues) {
  EXPECT_EQ(*doubled(4), 8);
  EXPECT_EQ(doubled(-1).error(), "not positive");
  EXPECT_EQ(*doubledWithContext(3), 6);
  EXPECT_EQ(doubledWithContext(0).error(), "read value 0: not positive");
  EXPECT_EQ(*fromStandard(true), "fine");
  EXPECT_EQ(fromStandard(false).error(), "check failed");
  EXPECT_EQ(withContext("open a.json", "permission denied"), "open a.json: permission denied");
}

}  // namespace
}  // namespace vantory
