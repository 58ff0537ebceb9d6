#include "platform/assets.h"

#include <gtest/gtest.h>

#include "test_support/platform_test_env.h"

namespace larkwell::platform {
namespace {

TEST(AssetTable, RequestsFindTheirEntryOrFallBackToThePage) {
  auto table = test::fixture_assets({
      {"/index.html", "<html>page</html>"},
      {"/assets/index-abc.js", "js"},
      {"/assets/index-abc.css", "css"},
      {"/assets/logo-abc.png", "png"},
      {"/docs.html", "<html>docs</html>"},
      {"/guide/index.html", "<html>guide</html>"},
  });
  struct Case {
    const char* request;
    const char* entry;
    const char* type;
  };
  const Case cases[] = {
      {"/", "/index.html", "text/html"},
      {"/index.html", "/index.html", "text/html"},
      {"/index.html?window=floating", "/index.html", "text/html"},
      {"/?window=selection-card", "/index.html", "text/html"},
      {"/assets/index-abc.js", "/assets/index-abc.js", "text/javascript"},
      {"/assets/index-abc.css", "/assets/index-abc.css", "text/css"},
      {"/assets/logo-abc.png", "/assets/logo-abc.png", "image/png"},
      {"/docs", "/docs.html", "text/html"},
      {"/guide", "/guide/index.html", "text/html"},
      {"/guide/", "/guide/index.html", "text/html"},
      // A script path that the table does not hold gets the page, not an error.
      {"/assets/index-old.js", "/index.html", "text/html"},
      {"/nothing/here", "/index.html", "text/html"},
  };
  for (const Case& c : cases) {
    auto served = table->serve(c.request);
    ASSERT_TRUE(served.ok()) << c.request;
    EXPECT_EQ(served->path, c.entry) << c.request;
    EXPECT_EQ(served->content_type, c.type) << c.request;
    EXPECT_EQ(served->is_html, std::string(c.type) == "text/html") << c.request;
  }
  EXPECT_EQ(table->serve("/docs")->body, "<html>docs</html>");
}

TEST(AssetTable, FailsWithoutThePageOrOnBrokenBytes) {
  auto no_page = test::fixture_assets({{"/a.js", "x"}});
  EXPECT_FALSE(no_page->serve("/b.js").ok());

  static const unsigned char garbage[] = {1, 2, 3, 4, 5};
  AssetTable broken({{"/index.html", garbage, sizeof garbage, 10}});
  EXPECT_FALSE(broken.serve("/").ok());

  // A table entry whose plain size is wrong does not pass either.
  auto good = test::fixture_assets({{"/index.html", "0123456789"}});
  const Asset& a = good->entries().front();
  AssetTable wrong_size({{"/index.html", a.brotli, a.brotli_size, 9}});
  EXPECT_FALSE(wrong_size.serve("/").ok());
}

}  // namespace
}  // namespace larkwell::platform
