#pragma once
// The user message of every SQLite or I/O failure of the task store and of opening the database.

#include <string>
#include <string_view>

namespace larkwell {

inline constexpr std::string_view kStorageFailurePrefix = "本地数据操作失败，请检查磁盘空间和目录权限：";

// The prefix followed by the failure's own text.
inline std::string storage_failure_message(std::string_view cause) {
  std::string message(kStorageFailurePrefix);
  message += cause;
  return message;
}

}  // namespace larkwell
