#pragma once
// Small secrets kept for the current user: the AI providers' API keys and two records of the
// official service, one encrypted file `<entry>.key` each in the folder `secrets` of the store's
// base folder (it does not follow a moved data directory). A file is the magic "LARKKEY1" and
// then the encrypted blob (secrets/secret_cipher.h). Nothing is cached; no operation logs,
// returns in a message or otherwise reveals any part of a secret. Failures are user messages.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace larkwell {

// The base folder joined with "secrets".
std::filesystem::path secrets_folder(const std::filesystem::path& base_folder);

// The entry names: "glm", "qwen", "deepseek", "official-session", "official-extraction" (byte for
// byte). Any other gives "不支持的 AI 服务商".
Result<std::filesystem::path> secret_file_path(const std::filesystem::path& folder, std::string_view entry);

// Whether the entry's file exists and is a file (links followed; a folder of that name is absent).
Result<bool> secret_exists(const std::filesystem::path& folder, std::string_view entry);
// The stored text; nothing when there is no file.
Result<std::optional<std::string>> read_secret(const std::filesystem::path& folder, std::string_view entry);
// Stores the value trimmed of white space. The previous file stays as it was on any failure.
Status write_secret(const std::filesystem::path& folder, std::string_view entry, std::string_view value);
// A missing file counts as removed.
Status remove_secret(const std::filesystem::path& folder, std::string_view entry);

}  // namespace larkwell
