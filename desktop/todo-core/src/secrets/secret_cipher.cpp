#include "secrets/secret_cipher.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <memory>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include "base/fs.h"

namespace larkwell {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kMasterMagic = "LARKMKY1";
constexpr std::size_t kKeySize = 32;
constexpr std::size_t kNonceSize = 12;
constexpr std::size_t kTagSize = 16;
// Part of every blob's associated data: changing it makes every stored secret undecryptable.
constexpr std::string_view kAssociatedPrefix = "larkwell-secret-v1:";
static_assert(kAssociatedPrefix.size() == 19);

constexpr const char* kProtectFailed = "Windows 无法加密密钥";
constexpr const char* kUnprotectFailed = "密钥无法解密，请在当前 Windows 账户重新保存";

// The master key, wiped when it goes.
struct MasterKey {
  std::array<unsigned char, kKeySize> bytes{};
  ~MasterKey() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
};

enum class KeyLoad { loaded, missing, malformed };

// Reads the master key file without following a link at its name.
Result<KeyLoad> load_master_key(const fs::path& path, MasterKey& key) {
  Result<UniqueFd> fd = open_file(path, O_RDONLY | O_NOFOLLOW);
  if (!fd.ok()) {
    if (fd.error().os_errno == ENOENT || fd.error().os_errno == ENOTDIR) return KeyLoad::missing;
    return std::move(fd).error();
  }
  struct stat st {};
  if (::fstat(fd->get(), &st) != 0 || !S_ISREG(st.st_mode)) return fail("master key is not a file");
  std::string content;
  char buffer[64];
  while (content.size() <= kMasterMagic.size() + kKeySize) {
    LARKWELL_TRY(std::size_t got, read_some(fd->get(), buffer, sizeof buffer));
    if (got == 0) break;
    content.append(buffer, got);
  }
  const bool well_formed = content.size() == kMasterMagic.size() + kKeySize &&
                           std::string_view(content).substr(0, kMasterMagic.size()) == kMasterMagic;
  if (well_formed) std::copy(content.begin() + kMasterMagic.size(), content.end(), key.bytes.begin());
  OPENSSL_cleanse(content.data(), content.size());
  return well_formed ? KeyLoad::loaded : KeyLoad::malformed;
}

Status make_missing_key_folders(const fs::path& folder) {
  std::vector<fs::path> missing;
  for (fs::path p = folder; !p.empty() && p != p.root_path(); p = p.parent_path()) {
    Result<struct stat> st = stat_no_follow(p);
    if (st.ok()) break;
    if (st.error().os_errno != ENOENT) return std::move(st).error();
    missing.push_back(p);
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    Status made = make_directory(*it, 0700);
    if (!made.ok() && made.error().os_errno != EEXIST) return made;
  }
  return {};
}

// A new random master key, published under its name only when written whole. `replace` is set
// when the file there is malformed and useless; otherwise a key another process published first
// wins and is loaded instead.
Status create_master_key(const fs::path& path, MasterKey& key, bool replace) {
  static std::atomic<std::uint64_t> counter{0};
  LARKWELL_TRY_STATUS(make_missing_key_folders(path.parent_path()));
  if (RAND_bytes(key.bytes.data(), static_cast<int>(key.bytes.size())) != 1) return fail("no random source");
  const fs::path temp =
      path.parent_path() / ("." + path.filename().string() + "-" + std::to_string(::getpid()) + "-" +
                            std::to_string(counter.fetch_add(1)) + ".tmp");
  std::string content(kMasterMagic);
  content.append(reinterpret_cast<const char*>(key.bytes.data()), key.bytes.size());
  Status written = write_new_file(temp, content, 0600);
  OPENSSL_cleanse(content.data(), content.size());
  LARKWELL_TRY_STATUS(written);
  Status published = replace ? rename_replacing(temp, path) : move_no_replace(temp, path);
  if (!published.ok()) {
    (void)remove_file(temp);  // a leftover temporary name is harmless; the failure is reported
    if (!replace && published.error().os_errno == EEXIST) {
      LARKWELL_TRY(KeyLoad load, load_master_key(path, key));
      if (load != KeyLoad::loaded) return fail("master key is malformed");
      return {};
    }
    return published;
  }
  return sync_directory(path.parent_path());
}

struct CipherCtxFree {
  void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;

std::string associated_data(std::string_view entry) {
  std::string aad(kAssociatedPrefix);
  aad += entry;
  return aad;
}

const unsigned char* bytes_of(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }

Result<std::string> encrypt(const MasterKey& key, std::string_view entry, std::string_view plain) {
  unsigned char nonce[kNonceSize];
  if (RAND_bytes(nonce, sizeof nonce) != 1) return fail(kProtectFailed);
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  const std::string aad = associated_data(entry);
  std::string out(kNonceSize + plain.size() + kTagSize, '\0');
  auto* cipher = reinterpret_cast<unsigned char*>(out.data()) + kNonceSize;
  int len = 0;
  int total = 0;
  bool ok = ctx && EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
            EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) == 1 &&
            EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, key.bytes.data(), nonce) == 1 &&
            EVP_EncryptUpdate(ctx.get(), nullptr, &len, bytes_of(aad), static_cast<int>(aad.size())) == 1;
  if (ok && !plain.empty()) {
    ok = EVP_EncryptUpdate(ctx.get(), cipher, &len, bytes_of(plain), static_cast<int>(plain.size())) == 1;
    total = len;
  }
  ok = ok && EVP_EncryptFinal_ex(ctx.get(), cipher + total, &len) == 1;
  total += len;
  ok = ok && static_cast<std::size_t>(total) == plain.size() &&
       EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, cipher + total) == 1;
  if (!ok) return fail(kProtectFailed);
  std::copy(nonce, nonce + kNonceSize, out.begin());
  return out;
}

Result<std::string> decrypt(const MasterKey& key, std::string_view entry, std::string_view blob) {
  if (blob.size() < kNonceSize + kTagSize) return fail(kUnprotectFailed);
  const std::string_view nonce = blob.substr(0, kNonceSize);
  const std::string_view cipher = blob.substr(kNonceSize, blob.size() - kNonceSize - kTagSize);
  std::string tag(blob.substr(blob.size() - kTagSize));
  const std::string aad = associated_data(entry);
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  std::string plain(cipher.size(), '\0');
  auto* out = reinterpret_cast<unsigned char*>(plain.data());
  int len = 0;
  int total = 0;
  bool ok = ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
            EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) == 1 &&
            EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, key.bytes.data(), bytes_of(nonce)) == 1 &&
            EVP_DecryptUpdate(ctx.get(), nullptr, &len, bytes_of(aad), static_cast<int>(aad.size())) == 1;
  if (ok && !cipher.empty()) {
    ok = EVP_DecryptUpdate(ctx.get(), out, &len, bytes_of(cipher), static_cast<int>(cipher.size())) == 1;
    total = len;
  }
  ok = ok && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, tag.data()) == 1 &&
       EVP_DecryptFinal_ex(ctx.get(), out + total, &len) == 1;
  if (!ok) {
    OPENSSL_cleanse(plain.data(), plain.size());
    return fail(kUnprotectFailed);
  }
  return plain;
}

}  // namespace

Result<fs::path> secret_master_key_path() {
  fs::path base;
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg && xdg[0] == '/') {
    base = xdg;
  } else {
    const char* home = std::getenv("HOME");
    std::string home_dir = home && home[0] == '/' ? home : "";
    if (home_dir.empty()) {
      if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) home_dir = pw->pw_dir;
    }
    if (home_dir.empty()) return fail("no home folder");
    base = fs::path(home_dir) / ".config";
  }
  return base / "com.ostrel.todo" / "secret-store.key";
}

Result<std::string> protect_secret_blob(std::string_view entry, std::string_view bytes, SecretCipherOp op) {
  const char* failure = op == SecretCipherOp::protect ? kProtectFailed : kUnprotectFailed;
  Result<fs::path> path = secret_master_key_path();
  if (!path.ok()) return fail(failure);
  MasterKey key;
  Result<KeyLoad> load = load_master_key(*path, key);
  if (!load.ok()) return fail(failure);
  if (op == SecretCipherOp::unprotect) {
    if (*load != KeyLoad::loaded) return fail(failure);
    return decrypt(key, entry, bytes);
  }
  if (*load != KeyLoad::loaded) {
    // A malformed key decrypts nothing any more; a fresh one lets the user save again.
    Status created = create_master_key(*path, key, *load == KeyLoad::malformed);
    if (!created.ok()) return fail(failure);
  }
  return encrypt(key, entry, bytes);
}

}  // namespace larkwell
