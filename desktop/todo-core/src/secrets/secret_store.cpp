#include "secrets/secret_store.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <vector>

#include <openssl/crypto.h>

#include "base/clock.h"
#include "base/fs.h"
#include "base/text.h"
#include "secrets/secret_cipher.h"

namespace larkwell {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kMagic = "LARKKEY1";

struct EntryLimits {
  std::string_view name;
  std::size_t write_limit;  // bytes of the trimmed value
  std::size_t read_limit;   // bytes of the file
};

constexpr EntryLimits kEntries[] = {
    {"glm", 8192, 65536},
    {"qwen", 8192, 65536},
    {"deepseek", 8192, 65536},
    {"official-session", 8192, 65536},
    {"official-extraction", 131072, 196608},
};

const EntryLimits* find_entry(std::string_view entry) {
  for (const EntryLimits& e : kEntries) {
    if (e.name == entry) return &e;
  }
  return nullptr;
}

// The folder, its drive or the file itself does not exist.
bool is_absence(int error) { return error == ENOENT || error == ENOTDIR; }

// Counts the temporary names this process made, so that two writes never share one.
std::atomic<std::uint64_t> write_counter{0};

// Decodes the well-formed UTF-8 sequence at `i`.
char32_t next_scalar(std::string_view text, std::size_t& i) {
  const auto b = static_cast<unsigned char>(text[i]);
  const std::size_t len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : 4;
  char32_t c = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
  for (std::size_t k = 1; k < len; ++k) c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
  i += len;
  return c;
}

bool acceptable_value(std::string_view trimmed, std::size_t limit) {
  // Ill-formed text could never be read back as the UTF-8 it must be.
  if (trimmed.empty() || trimmed.size() > limit || !is_valid_utf8(trimmed)) return false;
  bool only_masks = true;
  for (std::size_t i = 0; i < trimmed.size();) {
    const char32_t c = next_scalar(trimmed, i);
    if (c <= 0x1F || (c >= 0x7F && c <= 0x9F)) return false;
    if (c != U'*' && c != U'\u2022') only_masks = false;
  }
  return !only_masks;  // a masked placeholder shown by the page is not a key
}

Status make_missing_secret_folders(const fs::path& folder) {
  std::vector<fs::path> missing;
  for (fs::path p = folder; !p.empty() && p != p.root_path(); p = p.parent_path()) {
    struct stat st {};
    if (::stat(p.c_str(), &st) == 0) {
      if (!S_ISDIR(st.st_mode)) return fail("not a folder");
      break;
    }
    if (errno != ENOENT) return fail("folder unreadable");
    missing.push_back(p);
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    Status made = make_directory(*it, 0700);
    if (!made.ok() && made.error().os_errno != EEXIST) return made;
  }
  return {};
}

}  // namespace

fs::path secrets_folder(const fs::path& base_folder) { return base_folder / "secrets"; }

Result<fs::path> secret_file_path(const fs::path& folder, std::string_view entry) {
  if (!find_entry(entry)) return fail("不支持的 AI 服务商");
  return folder / (std::string(entry) + ".key");
}

Result<bool> secret_exists(const fs::path& folder, std::string_view entry) {
  LARKWELL_TRY(fs::path path, secret_file_path(folder, entry));
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    if (is_absence(errno)) return false;
    return fail("无法读取密钥保存状态");
  }
  return S_ISREG(st.st_mode);
}

Result<std::optional<std::string>> read_secret(const fs::path& folder, std::string_view entry) {
  LARKWELL_TRY(fs::path path, secret_file_path(folder, entry));
  const EntryLimits& limits = *find_entry(entry);
  Result<UniqueFd> fd = open_file(path, O_RDONLY);
  if (!fd.ok()) {
    if (is_absence(fd.error().os_errno)) return std::optional<std::string>();
    return fail("无法读取本机密钥，请重新保存");
  }
  // Never more than the limit and one byte, whatever the file's size.
  std::string content;
  std::vector<char> buffer(16384);
  while (content.size() <= limits.read_limit) {
    const std::size_t want = std::min(buffer.size(), limits.read_limit + 1 - content.size());
    Result<std::size_t> got = read_some(fd->get(), buffer.data(), want);
    if (!got.ok()) return fail("密钥读取失败");
    if (*got == 0) break;
    content.append(buffer.data(), *got);
  }
  fd->reset();
  if (content.size() > limits.read_limit || content.size() < kMagic.size() ||
      std::string_view(content).substr(0, kMagic.size()) != kMagic) {
    return fail("密钥文件损坏，请重新保存");
  }
  LARKWELL_TRY(std::string plain, protect_secret_blob(entry, std::string_view(content).substr(kMagic.size()),
                                                      SecretCipherOp::unprotect));
  if (!is_valid_utf8(plain)) {
    OPENSSL_cleanse(plain.data(), plain.size());
    return fail("密钥内容无效，请重新保存");
  }
  return std::optional<std::string>(std::move(plain));
}

Status write_secret(const fs::path& folder, std::string_view entry, std::string_view value) {
  LARKWELL_TRY(fs::path path, secret_file_path(folder, entry));
  const EntryLimits& limits = *find_entry(entry);
  std::string trimmed = trim_white_space(value);
  const bool acceptable = acceptable_value(trimmed, limits.write_limit);
  if (!acceptable) {
    OPENSSL_cleanse(trimmed.data(), trimmed.size());
    return fail("请输入有效的 API Key");
  }
  Result<std::string> blob = protect_secret_blob(entry, trimmed, SecretCipherOp::protect);
  OPENSSL_cleanse(trimmed.data(), trimmed.size());
  if (!blob.ok()) return std::move(blob).error();

  if (!make_missing_secret_folders(folder).ok()) return fail("无法创建密钥保存目录");

  const std::uint64_t sequence = write_counter.fetch_add(1);
  const auto since_epoch = wall_now().time_since_epoch();
  if (since_epoch < std::chrono::nanoseconds::zero()) return fail("系统时间异常");
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count();
  const fs::path temp = folder / ("." + std::string(entry) + "-" + std::to_string(nanos) + "-" +
                                  std::to_string(sequence) + ".tmp");

  Result<UniqueFd> fd = create_exclusive(temp, 0600);
  if (!fd.ok()) return fail("密钥文件无法写入");
  std::string content(kMagic);
  content += *blob;
  Status written = write_all(fd->get(), content);
  if (written.ok()) written = sync_file(fd->get());
  Status closed = fd->close();
  if (written.ok()) written = closed;
  if (written.ok()) written = rename_replacing(temp, path);
  if (!written.ok()) {
    (void)remove_file(temp);  // best effort; the failure below is what the caller needs
    return fail("密钥保存失败，原密钥保持不变");
  }
  // The new file is in place and readable; a failed folder sync only leaves its durability open,
  // which "the previous key is unchanged" would misreport.
  (void)sync_directory(folder);
  return {};
}

Status remove_secret(const fs::path& folder, std::string_view entry) {
  LARKWELL_TRY(fs::path path, secret_file_path(folder, entry));
  Status removed = remove_file(path);
  if (!removed.ok()) {
    if (is_absence(removed.error().os_errno)) return {};
    return fail("密钥未能清除，请检查保存目录");
  }
  (void)sync_directory(folder);  // the removal stands; a failed sync only leaves it less durable
  return {};
}

}  // namespace larkwell
