#include "base/result.h"

#include <gtest/gtest.h>

#include <memory>

namespace larkwell {
namespace {

Result<int> parse_digit(char c) {
  if (c < '0' || c > '9') return fail("not a digit");
  return c - '0';
}

Result<int> sum_digits(const char* text) {
  int total = 0;
  for (const char* p = text; *p; ++p) {
    LARKWELL_TRY(int digit, parse_digit(*p));
    total += digit;
  }
  return total;
}

TEST(Result, CarriesValueOrMessage) {
  auto good = sum_digits("123");
  ASSERT_TRUE(good.ok());
  EXPECT_EQ(*good, 6);

  auto bad = sum_digits("1x3");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.message(), "not a digit");
}

TEST(Result, HoldsMoveOnlyValues) {
  Result<std::unique_ptr<int>> r(std::make_unique<int>(7));
  std::unique_ptr<int> p = std::move(r).value();
  EXPECT_EQ(*p, 7);
}

Status check(bool good) {
  if (!good) return fail("bad");
  return {};
}

Status chain(bool good) {
  LARKWELL_TRY_STATUS(check(good));
  return {};
}

TEST(Result, StatusPropagates) {
  EXPECT_TRUE(chain(true).ok());
  EXPECT_EQ(chain(false).message(), "bad");
}

constexpr ErrorKind kGone{"gone"};

Result<int> find(bool present) {
  if (!present) return fail(kGone, "没有了");
  return 1;
}

Status find_twice(bool present) {
  LARKWELL_TRY(int first, find(present));
  LARKWELL_TRY(int second, find(present));
  return first == second ? Status{} : fail("differ");
}

// A failure is told apart by its kind, which travels with it as its text does.
TEST(Result, KindTravelsBesideTheText) {
  struct Case {
    bool present;
    ErrorKind asked;
    bool failed_as;
  };
  const Case cases[] = {
      {false, kGone, true},
      {false, ErrorKind{"other"}, false},
      {true, kGone, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(find(c.present).failed_as(c.asked), c.failed_as) << c.asked.name;
    EXPECT_EQ(find_twice(c.present).failed_as(c.asked), c.failed_as) << c.asked.name;
  }
  EXPECT_EQ(find_twice(false).message(), "没有了");
  EXPECT_FALSE(check(false).failed_as(kGone));  // a failure of no kind
}

}  // namespace
}  // namespace larkwell
