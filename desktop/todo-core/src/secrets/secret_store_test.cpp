#include "secrets/secret_store.h"

#include <sys/stat.h>

#include <cerrno>
#include <string>

#include <gtest/gtest.h>

#include "base/clock.h"
#include "base/fs.h"
#include "secrets/secret_cipher.h"
#include "test_support/sandbox.h"

namespace larkwell {
namespace {

namespace fs = std::filesystem;

constexpr const char* kUndecryptable = "密钥无法解密，请在当前 Windows 账户重新保存";
constexpr const char* kDamaged = "密钥文件损坏，请重新保存";
constexpr const char* kRefused = "请输入有效的 API Key";

class SecretStoreTest : public ::testing::Test {
 protected:
  fs::path folder() const { return secrets_folder(sandbox_.path("base")); }
  fs::path key_file(const std::string& entry) const { return folder() / (entry + ".key"); }

  std::optional<std::string> read_ok(std::string_view entry) {
    auto read = read_secret(folder(), entry);
    EXPECT_TRUE(read.ok()) << read.message();
    return read.ok() ? *read : std::nullopt;
  }
  std::string read_failure(std::string_view entry) {
    auto read = read_secret(folder(), entry);
    EXPECT_FALSE(read.ok());
    return read.ok() ? "" : read.message();
  }
  void write_ok(std::string_view entry, std::string_view value) {
    Status written = write_secret(folder(), entry, value);
    ASSERT_TRUE(written.ok()) << written.message();
  }
  std::set<std::string> temp_files() const {
    std::set<std::string> temps;
    for (const std::string& name : test::list_names(folder())) {
      if (name.size() > 4 && name.ends_with(".tmp")) temps.insert(name);
    }
    return temps;
  }

  test::Sandbox sandbox_;
};

mode_t mode_of(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

TEST_F(SecretStoreTest, NothingStoredYet) {
  auto exists = secret_exists(folder(), "deepseek");
  ASSERT_TRUE(exists.ok());
  EXPECT_FALSE(*exists);
  EXPECT_EQ(read_ok("deepseek"), std::nullopt);
  EXPECT_TRUE(remove_secret(folder(), "deepseek").ok());
  EXPECT_FALSE(fs::exists(folder()));

  write_ok("deepseek", "  sk-abc\n");
  EXPECT_EQ(mode_of(folder()), 0700u);
  EXPECT_EQ(mode_of(key_file("deepseek")), 0600u);
  auto master = secret_master_key_path();
  ASSERT_TRUE(master.ok());
  EXPECT_EQ(*master, sandbox_.path("home/.config/com.ostrel.todo/secret-store.key"));
  EXPECT_EQ(mode_of(*master), 0600u);

  EXPECT_TRUE(*secret_exists(folder(), "deepseek"));
  EXPECT_EQ(read_ok("deepseek"), "sk-abc");
  const std::string file = test::read_file(key_file("deepseek"));
  EXPECT_EQ(file.substr(0, 8), "LARKKEY1");
  EXPECT_EQ(file.find("sk-abc"), std::string::npos) << "stored encrypted";
  EXPECT_TRUE(temp_files().empty());

  ASSERT_TRUE(remove_secret(folder(), "deepseek").ok());
  EXPECT_FALSE(*secret_exists(folder(), "deepseek"));
  EXPECT_EQ(read_ok("deepseek"), std::nullopt);
}

TEST_F(SecretStoreTest, ValuesAreTrimmedAndChecked) {
  struct Case {
    std::string entry;
    std::string value;
    std::optional<std::string> stored;  // none: refused
  };
  const Case cases[] = {
      {"glm", "\u3000 key-1 \r\n", "key-1"},
      {"glm", "key\twith-tab", std::nullopt},
      {"glm", "key\nline", std::nullopt},
      {"glm", "key\u0085x", std::nullopt},
      {"glm", "   ", std::nullopt},
      {"glm", "", std::nullopt},
      {"glm", "****", std::nullopt},
      {"glm", "\u2022\u2022\u2022", std::nullopt},
      {"glm", "*\u2022*\u2022", std::nullopt},
      {"glm", "**a**", "**a**"},
      {"glm", "\u2022 \u2022", "\u2022 \u2022"},
      {"glm", std::string(8192, 'k'), std::string(8192, 'k')},
      {"glm", std::string(8193, 'k'), std::nullopt},
      {"glm", " " + std::string(8192, 'k') + " ", std::string(8192, 'k')},
      {"glm", "bad\xFF", std::nullopt},
      {"official-session", std::string(8193, 's'), std::nullopt},
      {"official-extraction", std::string(131072, 'x'), std::string(131072, 'x')},
      {"official-extraction", std::string(131073, 'x'), std::nullopt},
  };
  for (const Case& c : cases) {
    write_ok(c.entry, "previous");
    Status written = write_secret(folder(), c.entry, c.value);
    if (c.stored) {
      EXPECT_TRUE(written.ok()) << c.entry << " " << c.value.size() << ": " << written.message();
      EXPECT_EQ(read_ok(c.entry), c.stored) << c.entry;
    } else {
      ASSERT_FALSE(written.ok()) << c.entry << " " << c.value.size();
      EXPECT_EQ(written.message(), kRefused);
      EXPECT_EQ(read_ok(c.entry), "previous") << "a refused value touches no file";
    }
  }
}

TEST_F(SecretStoreTest, OnlyTheFiveEntryNames) {
  for (const char* entry : {"GLM", "openai", "", "glm.key", "../glm", "official"}) {
    EXPECT_EQ(secret_exists(folder(), entry).message(), "不支持的 AI 服务商") << entry;
    EXPECT_EQ(read_secret(folder(), entry).message(), "不支持的 AI 服务商") << entry;
    EXPECT_EQ(write_secret(folder(), entry, "k").message(), "不支持的 AI 服务商") << entry;
    EXPECT_EQ(remove_secret(folder(), entry).message(), "不支持的 AI 服务商") << entry;
  }
  for (const char* entry : {"glm", "qwen", "deepseek", "official-session", "official-extraction"}) {
    write_ok(entry, std::string("value of ") + entry);
  }
  for (const char* entry : {"glm", "qwen", "deepseek", "official-session", "official-extraction"}) {
    EXPECT_EQ(read_ok(entry), std::string("value of ") + entry);
  }
}

TEST_F(SecretStoreTest, DamagedFilesNeverGiveGarbage) {
  write_ok("qwen", "sk-qwen");
  const std::string good = test::read_file(key_file("qwen"));
  struct Case {
    const char* name;
    std::string content;
    const char* message;
  };
  std::string flipped = good;
  flipped[20] ^= 0x01;
  std::string wrong_magic = good;
  wrong_magic[0] = 'l';
  const Case cases[] = {
      {"7 bytes", "LARKKEY", kDamaged},
      {"empty", "", kDamaged},
      {"wrong magic", wrong_magic, kDamaged},
      {"over the read limit", "LARKKEY1" + std::string(65529, 'x'), kDamaged},
      {"at the read limit", "LARKKEY1" + std::string(65528, 'x'), kUndecryptable},
      {"magic only", "LARKKEY1", kUndecryptable},
      {"truncated", good.substr(0, good.size() - 1), kUndecryptable},
      {"cut in half", good.substr(0, good.size() / 2), kUndecryptable},
      {"one bit flipped", flipped, kUndecryptable},
      {"appended byte", good + "x", kUndecryptable},
  };
  for (const Case& c : cases) {
    test::write_file(key_file("qwen"), c.content);
    EXPECT_EQ(read_failure("qwen"), c.message) << c.name;
    EXPECT_TRUE(*secret_exists(folder(), "qwen")) << "a damaged entry still counts as stored: " << c.name;
  }
  test::write_file(key_file("qwen"), good);
  EXPECT_EQ(read_ok("qwen"), "sk-qwen");
}

TEST_F(SecretStoreTest, AFileDecryptsOnlyUnderItsOwnEntry) {
  write_ok("qwen", "sk-qwen");
  fs::copy_file(key_file("qwen"), key_file("glm"));
  EXPECT_EQ(read_failure("glm"), kUndecryptable);
  EXPECT_EQ(read_ok("qwen"), "sk-qwen");
}

TEST_F(SecretStoreTest, AnotherUsersMasterKeyDecryptsNothing) {
  write_ok("deepseek", "sk-mine");
  const fs::path master = *secret_master_key_path();
  const std::string mine = test::read_file(master);

  fs::remove(master);
  EXPECT_EQ(read_failure("deepseek"), kUndecryptable) << "no master key at all";

  std::string other = mine;
  other[10] ^= 0x55;
  test::write_file(master, other);
  EXPECT_EQ(read_failure("deepseek"), kUndecryptable);

  test::write_file(master, mine);
  EXPECT_EQ(read_ok("deepseek"), "sk-mine");
}

TEST_F(SecretStoreTest, AMalformedMasterKeyIsReplacedOnTheNextSave) {
  write_ok("deepseek", "sk-old");
  const fs::path master = *secret_master_key_path();
  test::write_file(master, "short");
  EXPECT_EQ(read_failure("deepseek"), kUndecryptable);
  write_ok("deepseek", "sk-new");
  EXPECT_EQ(read_ok("deepseek"), "sk-new");
  EXPECT_EQ(test::read_file(master).size(), 40u);
  EXPECT_EQ(mode_of(master), 0600u);
}

TEST_F(SecretStoreTest, SurvivesARestartAndAMovedDataFolder) {
  write_ok("glm", "sk-glm");
  // A later run, after the user moved the data directory: the base folder and the user's
  // configuration are where they were, so the key is still there and still decrypts.
  fs::create_directories(sandbox_.path("elsewhere/data"));
  EXPECT_EQ(read_ok("glm"), "sk-glm");
  EXPECT_FALSE(fs::exists(sandbox_.path("elsewhere/data/secrets")));
}

TEST_F(SecretStoreTest, AFolderBearingTheFileNameCountsAsAbsent) {
  fs::create_directories(key_file("deepseek"));
  auto exists = secret_exists(folder(), "deepseek");
  ASSERT_TRUE(exists.ok());
  EXPECT_FALSE(*exists);
  EXPECT_EQ(remove_secret(folder(), "deepseek").message(), "密钥未能清除，请检查保存目录");
}

TEST_F(SecretStoreTest, UnreadableFolders) {
  write_ok("glm", "sk");
  test::write_file(sandbox_.path("file"), "x");
  // A path through a file is absent, not a failure.
  EXPECT_FALSE(*secret_exists(sandbox_.path("file/secrets"), "glm"));
  EXPECT_EQ(*read_secret(sandbox_.path("file/secrets"), "glm"), std::nullopt);
  EXPECT_EQ(write_secret(sandbox_.path("file/secrets"), "glm", "k").message(), "无法创建密钥保存目录");
  if (::geteuid() != 0) {
    ::chmod(folder().c_str(), 0);
    EXPECT_EQ(secret_exists(folder(), "glm").message(), "无法读取密钥保存状态");
    EXPECT_EQ(read_secret(folder(), "glm").message(), "无法读取本机密钥，请重新保存");
    EXPECT_EQ(write_secret(folder(), "glm", "k").message(), "密钥文件无法写入");
    EXPECT_EQ(remove_secret(folder(), "glm").message(), "密钥未能清除，请检查保存目录");
    ::chmod(folder().c_str(), 0700);
  }
  EXPECT_EQ(read_ok("glm"), "sk");
}

TEST_F(SecretStoreTest, AClockBefore1970IsRefused) {
  write_ok("glm", "sk-old");
  ScopedTestClock clock(WallTime{} - std::chrono::seconds{1});
  EXPECT_EQ(write_secret(folder(), "glm", "sk-new").message(), "系统时间异常");
  EXPECT_EQ(read_ok("glm"), "sk-old");
}

// Fails each file operation of a save in turn: the entry reads as the previous value or the new
// one, never anything else, and no temporary file stays behind.
TEST_F(SecretStoreTest, EveryStepOfASaveFailsCleanly) {
  write_ok("glm", "sk-old");
  std::uint64_t steps = 0;
  {
    ScopedFileFault count;
    write_ok("glm", "sk-old");
    steps = count.count();
  }
  ASSERT_GT(steps, 4u);
  for (std::uint64_t n = 1; n <= steps; ++n) {
    Status written;
    {
      ScopedFileFault fault(n, EIO);
      written = write_secret(folder(), "glm", "sk-new");
    }
    const std::optional<std::string> now = read_ok("glm");
    if (written.ok()) {
      EXPECT_EQ(now, "sk-new") << "step " << n;
    } else {
      EXPECT_EQ(now, "sk-old") << "step " << n << ": " << written.message();
    }
    EXPECT_TRUE(temp_files().empty()) << "step " << n;
    write_ok("glm", "sk-old");
  }
}

TEST_F(SecretStoreTest, AFailedRenameKeepsThePreviousKey) {
  write_ok("glm", "sk-old");
  ScopedFileFault fault(1, EACCES, FileOp::rename);
  EXPECT_EQ(write_secret(folder(), "glm", "sk-new").message(), "密钥保存失败，原密钥保持不变");
  EXPECT_TRUE(fault.fired());
  EXPECT_EQ(read_ok("glm"), "sk-old");
  EXPECT_TRUE(temp_files().empty());
}

TEST_F(SecretStoreTest, TwoSavesInOneNanosecondUseTwoTemporaryNames) {
  write_ok("glm", "sk-old");
  ScopedTestClock clock;  // time stands still
  std::vector<FileOp> ops;
  {
    ScopedFileFault count;
    write_ok("glm", "sk-1");
    ops = count.operations();
  }
  // Fail the write of the data and the clean-up after it, so the temporary file stays.
  std::uint64_t write_step = 0, unlink_step = 0;
  for (std::uint64_t i = 0; i < ops.size(); ++i) {
    if (ops[i] == FileOp::write && !write_step) write_step = i + 1;
  }
  ASSERT_NE(write_step, 0u);
  unlink_step = write_step + 1;  // the failed write skips the sync; closing is not counted
  {
    ScopedFileFault fault(write_step, EIO);
    fault.also_fail(unlink_step, EIO);
    EXPECT_EQ(write_secret(folder(), "glm", "sk-2").message(), "密钥保存失败，原密钥保持不变");
  }
  ASSERT_EQ(temp_files().size(), 1u);
  write_ok("glm", "sk-3");
  EXPECT_EQ(read_ok("glm"), "sk-3");
  ASSERT_EQ(temp_files().size(), 1u);
  EXPECT_TRUE(temp_files().begin()->starts_with(".glm-"));
}

}  // namespace
}  // namespace larkwell
