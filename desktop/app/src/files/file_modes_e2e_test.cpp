// The modes of what the whole program writes under its folders, on the headless host in a private
// home: with a umask that would let everyone read new files, no other user can read or enter any
// of it.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/base64.h"
#include "base/test_support/file_modes.h"
#include "test_support/program_fixture.h"

namespace larkwell {
namespace {

namespace fs = std::filesystem;
using platform::Json;

class FileModes : public ::testing::Test {
 protected:
  // What most sessions have: new files readable by everyone unless the program says otherwise.
  testing::ScopedUmask umask_{022};
  platform::test::TempHome home;
  platform::InProcessApp running{testing::program_spec()};
  platform::HeadlessClient client = running.client();
};

TEST_F(FileModes, EverythingAFreshStartWritesIsTheUsersAlone) {
  ASSERT_TRUE(running.build_result().ok()) << running.build_result().message();

  auto attachment = client.invoke("larkwell_import_attachment_file",
                                  {{"name", "合同.pdf"}, {"data", encode_base64("%PDF-1.4 body")}});
  ASSERT_EQ(attachment.status, 200) << attachment.text;
  for (const char* title : {"报价单", "回访"}) {
    auto created = client.invoke("larkwell_create_task", {{"draft",
                                                           {{"customerName", "王总"},
                                                            {"title", title},
                                                            {"note", ""},
                                                            {"receivedAt", "2026-03-02T09:30:00.000+08:00"},
                                                            {"attachmentPaths", {attachment.body}}}}});
    ASSERT_EQ(created.status, 200) << created.text;
  }
  auto key = client.invoke("larkwell_key_save", {{"provider", "qwen"}, {"key", "sk-1"}});
  ASSERT_EQ(key.status, 200) << key.text;

  // Walked while the program runs, so the database's -wal and -shm files are there too.
  const fs::path base = home.root() / "data" / "com.ostrel.todo";
  const fs::path data = base / "data";
  ASSERT_TRUE(fs::exists(data / "larkwell.sqlite-wal"));
  ASSERT_TRUE(fs::exists(data / "secrets" / "qwen.key"));
  ASSERT_TRUE(fs::exists(data / "attachments" / "合同.pdf"));
  EXPECT_EQ(testing::entries_not_private(base), std::vector<std::string>{});
  EXPECT_EQ(testing::mode_of(base), 0700);
  EXPECT_EQ(testing::entries_not_private(home.root() / "config" / "com.ostrel.todo"),
            std::vector<std::string>{});
}

}  // namespace
}  // namespace larkwell
