// The attachment commands on a real attachment folder, through the headless host.
#include "files/attachment_commands.h"
#include "base/base64.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "attachments/files.h"
#include "kit/app_context.h"
#include "kit/commands.h"
#include "platform/headless/test_support/raw_connection.h"
#include "test_support/program_fixture.h"

namespace larkwell {
namespace {

using platform::Json;

TEST(ExecutableAttachment, ListedTypesInAnyCaseAndProgramContentAreRevealed) {
  for (const char* name : {"a.EXE", "b.Lnk", "c.appref-ms", "d.desktop", "e.tar.sh", "f.APPLICATION"}) {
    EXPECT_TRUE(is_executable_attachment(name)) << name;
  }
  for (const char* name : {"a.pdf", "exe", ".exe", "..", "a.", "a.exe.txt", "a.ex"}) {
    EXPECT_FALSE(is_executable_attachment(name)) << name;
  }
  const std::filesystem::path plain = "/nonexistent/readme.txt";
  EXPECT_FALSE(must_reveal_attachment(plain, "just words"));
  EXPECT_TRUE(must_reveal_attachment(plain, "#!/bin/sh\nrm -rf ~\n"));
  EXPECT_TRUE(must_reveal_attachment(plain, std::string("\x7f"
                                                        "ELF\x02\x01",
                                                        6)));
  EXPECT_TRUE(must_reveal_attachment(plain, "# a comment\n\n[Desktop Entry]\nExec=x\n"));
  EXPECT_TRUE(must_reveal_attachment("/nonexistent/libx.so", "anything"));
}

class AttachmentCommandsTest : public testing::ProgramTest {
 protected:
  std::string import(const std::string& name, const std::string& bytes) {
    auto a =
        client.invoke("larkwell_import_attachment_file", {{"name", name}, {"data", encode_base64(bytes)}});
    EXPECT_EQ(a.status, 200) << a.text;
    return a.body.is_string() ? a.body.get<std::string>() : "";
  }
  std::filesystem::path stored_file(const std::string& id) {
    auto path = with_storage(running.app(), [&](OpenStorage& s) -> Result<std::filesystem::path> {
      LARKWELL_TRY(AttachmentRoot root, require_attachment_root(s));
      return resolve_attachment_path(root, id);
    });
    EXPECT_TRUE(path.ok()) << path.message();
    return path.ok() ? *path : std::filesystem::path();
  }
};

// A file larger than a picture may be (32 MiB) is taken in whole; a body larger than its
// command takes is refused before it is read, in the command's own words where it has them.
TEST_F(AttachmentCommandsTest, EveryCommandTakesItsOwnLargestArgument) {
  // Just past what every command took before: a file of 34 MiB is 47.5 MB of Base64.
  const std::string largest(34u << 20, 'x');
  const std::string id = import("录像.mp4", largest);
  EXPECT_EQ(std::filesystem::file_size(stored_file(id)), largest.size());

  struct Case {
    const char* command;
    std::size_t announced;
    std::string refusal;
  };
  const Case cases[] = {
      {"larkwell_import_attachment_file", kLargestAttachmentBase64Bytes + kArgumentFrameBytes + 1,
       "附件超过 64 MB，请压缩后重试"},
      {"larkwell_import_attachment", kLargestArgumentBytes + kArgumentFrameBytes + 1, "图片超过 32 MB"},
      {"larkwell_create_task", kLargestArgumentBytes + kArgumentFrameBytes + 1,
       "the request body is larger than the " + std::to_string(kLargestArgumentBytes + kArgumentFrameBytes) +
           " bytes a command takes"},
  };
  for (const Case& c : cases) {
    platform::test::RawConnection connection(running.app().port());
    ASSERT_TRUE(connection.connected()) << c.command;
    connection.send(std::string("POST /ipc/") + c.command +
                    " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(running.app().port()) +
                    "\r\nAuthorization: Bearer " + running.app().token() +
                    "\r\nContent-Length: " + std::to_string(c.announced) + "\r\n\r\n{");
    const std::string answer =
        connection.read_until_closed(std::chrono::steady_clock::now() + std::chrono::seconds(60));
    EXPECT_EQ(platform::test::answer_status(answer), 413) << c.command;
    EXPECT_NE(answer.find(Json(c.refusal).dump(-1, ' ', false)), std::string::npos)
        << c.command << ": " << answer;
  }
}

TEST_F(AttachmentCommandsTest, ImportNamesAppendShowAndOpen) {
  EXPECT_EQ(client.invoke("larkwell_attachment_meta").text, "{}");
  EXPECT_EQ(client.invoke("larkwell_import_attachment_file", {{"name", "a.pdf"}, {"data", "Zg"}}).text,
            R"("附件内容无效")");

  const std::string pdf = import("合同.pdf", "%PDF-1.4 body");
  const std::string png_bytes = std::string("\x89PNG\r\n\x1a\n", 8) + "pixels";
  const std::string png = import("截图.png", png_bytes);
  auto meta = client.invoke("larkwell_attachment_meta");
  EXPECT_EQ(nlohmann::json::parse(meta.text),
            (nlohmann::json{{pdf, {{"name", "合同.pdf"}, {"size", 13}}},
                            {png, {{"name", "截图.png"}, {"size", png_bytes.size()}}}}));
  EXPECT_EQ(meta.text.find(std::min(pdf, png)) < meta.text.find(std::max(pdf, png)), true)
      << "ids in byte order";

  EXPECT_EQ(client.invoke("larkwell_attachment_data_url", {{"path", png}}).body,
            Json("data:image/png;base64," + encode_base64(png_bytes)));
  EXPECT_EQ(client.invoke("larkwell_attachment_data_url", {{"path", pdf}}).status, 422);

  auto task = client.invoke("larkwell_create_task", {{"draft",
                                                      {{"customerName", ""},
                                                       {"title", "带附件"},
                                                       {"note", ""},
                                                       {"receivedAt", "2026-03-02T09:30:00.000+08:00"},
                                                       {"attachmentPaths", {pdf}}}}});
  ASSERT_EQ(task.status, 200) << task.text;
  const std::string id = task.body["id"];
  // One bad id stops the whole append.
  auto refused =
      client.invoke("larkwell_append_attachments", {{"id", id}, {"paths", {png, "../../etc/passwd"}}});
  EXPECT_EQ(refused.text, R"("无效的附件标识")");
  auto appended = client.invoke("larkwell_append_attachments", {{"id", id}, {"paths", {png, pdf, png}}});
  EXPECT_EQ(appended.body["attachmentPaths"], (Json{pdf, png}));
  auto unchanged = client.invoke("larkwell_append_attachments", {{"id", id}, {"paths", Json::array()}});
  EXPECT_EQ(unchanged.text, appended.text);

  // Files that could start a program are only shown in the file manager.
  const std::string script = import("安装.sh", "#!/bin/sh\necho hi\n");
  const std::string disguised = import("readme.txt", "#!/bin/sh\necho hi\n");
  const std::string marked = import("notes.txt", "plain words");
  std::filesystem::permissions(stored_file(marked), std::filesystem::perms::owner_exec,
                               std::filesystem::perm_options::add);
  for (const std::string& a : {pdf, script, disguised, marked}) {
    EXPECT_EQ(client.invoke("larkwell_open_attachment", {{"path", a}}).text, "null") << a;
  }
  Json opened = client.get("/host/opened").body;
  ASSERT_EQ(opened.size(), 4u);
  EXPECT_EQ(opened[0]["kind"], "path");
  EXPECT_EQ(opened[0]["target"], stored_file(pdf).string());
  for (int i = 1; i < 4; ++i) EXPECT_EQ(opened[i]["kind"], "reveal") << opened[i];

  EXPECT_EQ(client.invoke("larkwell_open_attachment", {{"path", "00000000-0000-4000-8000-000000000000.pdf"}})
                .status,
            422);
  EXPECT_EQ(client.get("/host/opened").body.size(), 4u);
}

}  // namespace
}  // namespace larkwell
