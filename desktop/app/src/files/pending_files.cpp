#include "files/pending_files.h"

#include <algorithm>

#include "base/uuid.h"

namespace larkwell {

namespace chr = std::chrono;

namespace {

constexpr std::string_view kUnavailableMessage = "文件预览状态不可用";

bool expired(MonotonicTime created, MonotonicTime now) {
  return chr::floor<chr::seconds>(now - created) >= kPreviewLifetime;
}

}  // namespace

Result<std::string> PendingFiles::store(PendingPreview preview) {
  auto entries = entries_.lock();
  if (!entries) return fail(std::string(kUnavailableMessage));
  const MonotonicTime now = monotonic_now();
  std::erase_if(**entries, [&](const auto& e) { return expired(e.second.created, now); });
  if ((*entries)->size() >= kMaxPendingPreviews) {
    auto oldest = std::min_element((*entries)->begin(), (*entries)->end(), [](const auto& a, const auto& b) {
      return a.second.created < b.second.created;
    });
    (*entries)->erase(oldest);
  }
  std::string token = new_uuid_v4();
  (*entries)->emplace(token, Entry{std::move(preview), now});
  return token;
}

Result<PendingPreview> PendingFiles::take(std::string_view token) {
  std::optional<Entry> entry;
  {
    auto entries = entries_.lock();
    if (!entries) return fail(std::string(kUnavailableMessage));
    auto it = (*entries)->find(token);
    if (it == (*entries)->end()) return fail("预览已失效，请重新选择文件或目录");
    entry.emplace(std::move(it->second));
    (*entries)->erase(it);
  }
  if (expired(entry->created, monotonic_now())) return fail("预览已超过 15 分钟，请重新选择");
  return std::move(entry->preview);
}

bool locations_match(const Locations& current, const Locations& previewed) {
  if (!same_path(current.data_directory, previewed.data_directory)) return false;
  if (!same_path(current.screenshot_directory, previewed.screenshot_directory)) return false;
  if (current.storage_root.has_value() != previewed.storage_root.has_value()) return false;
  return !current.storage_root || same_path(*current.storage_root, *previewed.storage_root);
}

}  // namespace larkwell
