#include "settings/settings_snapshot.h"

#include <gtest/gtest.h>

#include "records/app_settings_json.h"

namespace larkwell {
namespace {

TEST(SettingsSnapshot, JsonForm) {
  SettingsSnapshot s;
  s.customers = {{"Acme", "艾克米", 2}};
  s.categories = {{"工作", "工作", false, true, "", 3}, {"私事", "私\"事", true, false, "#abc", 0}};
  s.key_configured = {{"qwen", true}, {"glm", false}, {"deepseek", false}};
  s.data_directory = "/home/u/.local/share/com.ostrel.todo/data";
  s.screenshot_directory = "/home/u/截图";
  s.data_directory_is_default = true;
  s.version = "0.1.0";
  std::string out;
  serialize_settings_snapshot(s, out);
  EXPECT_EQ(
      out,
      R"({"settings":)" + write_app_settings_json(s.settings) +
          R"(,"customers":[{"originalName":"Acme","displayName":"艾克米","activeCount":2}],)"
          R"("categories":[{"originalName":"工作","displayName":"工作","hidden":false,"builtIn":true,)"
          R"("color":"","activeCount":3},{"originalName":"私事","displayName":"私\"事","hidden":true,)"
          R"("builtIn":false,"color":"#abc","activeCount":0}],)"
          R"("keyConfigured":{"deepseek":false,"glm":false,"qwen":true},)"
          R"("dataDirectory":"/home/u/.local/share/com.ostrel.todo/data","screenshotDirectory":"/home/u/截图",)"
          R"("dataDirectoryIsDefault":true,"screenshotDirectoryIsDefault":false,"storageRoot":null,)"
          R"("version":"0.1.0"})");
  s.storage_root = "/mnt/根";
  s.customers.clear();
  s.categories.clear();
  auto encoded = encode_app_snapshot_response(s);
  ASSERT_TRUE(encoded.ok());
  EXPECT_NE(encoded->find(R"("customers":[],"categories":[],)"), std::string::npos);
  EXPECT_NE(encoded->find(R"("storageRoot":"/mnt/根","version")"), std::string::npos);
}

TEST(SettingsSnapshot, CustomerPatches) {
  SettingsSnapshot s;
  s.customers = {{"acme", "Acme", 1}, {"Bolt", "bolt", 2}, {"Zed", "zed", 0}};
  rename_customer_in_snapshot(s, "ZED", "Aa");
  EXPECT_EQ(s.customers,
            (std::vector<CustomerEntry>{{"Zed", "Aa", 0}, {"acme", "Acme", 1}, {"Bolt", "bolt", 2}}));
  hide_customer_in_snapshot(s, "ACME");
  EXPECT_EQ(s.customers, (std::vector<CustomerEntry>{{"Zed", "Aa", 0}, {"Bolt", "bolt", 2}}));
  hide_customer_in_snapshot(s, "nobody");
  EXPECT_EQ(s.customers.size(), 2u);
}

}  // namespace
}  // namespace larkwell
