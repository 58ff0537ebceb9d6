#pragma once
// The per-user encryption under the secret store: AES-256-GCM with a random master key kept for
// this user outside the data folders ($XDG_CONFIG_HOME/com.ostrel.todo/, mode 0600). The entry
// name is bound as associated data, so a blob decrypts only under the entry it was made for.
// Output layout: 12-byte nonce, ciphertext, 16-byte tag.

#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.h"

namespace larkwell {

enum class SecretCipherOp { protect, unprotect };

// $XDG_CONFIG_HOME/com.ostrel.todo/secret-store.key (XDG_CONFIG_HOME defaulting to ~/.config).
Result<std::filesystem::path> secret_master_key_path();

// Encrypts (creating the master key on first use) or decrypts `bytes` for `entry`. Failures:
// "Windows 无法加密密钥" when protecting, "密钥无法解密，请在当前 Windows 账户重新保存" when
// unprotecting (no master key, another user's key, a damaged blob, another entry's blob).
Result<std::string> protect_secret_blob(std::string_view entry, std::string_view bytes, SecretCipherOp op);

}  // namespace larkwell
