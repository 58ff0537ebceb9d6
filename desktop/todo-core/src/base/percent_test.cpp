#include "base/percent.h"

#include <gtest/gtest.h>

namespace larkwell {
namespace {

TEST(Percent, DecodesEveryEscapeAndKeepsAStrayPercent) {
  EXPECT_EQ(percent_decoded("/ipc/larkwell%5Flist%5ftasks"), "/ipc/larkwell_list_tasks");
  EXPECT_EQ(percent_decoded("%E6%8A%A5"), "报");
  EXPECT_EQ(percent_decoded("100% sure %4"), "100% sure %4");
  EXPECT_EQ(percent_decoded("%zz%41"), "%zzA");
}

TEST(Percent, FileAddressesNameALocalPathOrNothing) {
  struct Case {
    std::string_view uri;
    std::optional<std::string> path;
  };
  const Case cases[] = {
      {"file:///tmp/a%20b.txt", "/tmp/a b.txt"},
      {"file://localhost/srv/%E6%8A%A5%E5%91%8A.pdf", "/srv/报告.pdf"},
      {"file:/home/a", "/home/a"},
      {"file:///a%23b#part?q", "/a#b"},
      {"file:///a?x=1", "/a"},
      {"file://server/share", std::nullopt},
      {"file://localhost", std::nullopt},
      {"file:relative", std::nullopt},
      {"https://example.com/a.zip", std::nullopt},
      {"/tmp/a", std::nullopt},
      {"file:///a%2", std::nullopt},
      {"file:///a%g0", std::nullopt},
      {"file:///a%00b", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(local_path_of_file_uri(c.uri), c.path) << c.uri;
}

}  // namespace
}  // namespace larkwell
