#pragma once
// Test helpers of the platform: a private folder with HOME, XDG_* and TMPDIR pointed into it, and
// a small application spec over Brotli-compressed fixture pages.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/app.h"
#include "platform/headless/headless_client.h"

namespace larkwell::platform::test {

// A private HOME with its XDG folders and TMPDIR, and no address of the official service: a
// program under test reaches that service only when its test points it at a fake.
class TempHome {
 public:
  TempHome();
  ~TempHome();
  const std::filesystem::path& root() const { return root_; }

 private:
  std::filesystem::path root_;
  std::map<std::string, std::optional<std::string>> saved_;
};

// Keeps the compressed bytes alive for the table's lifetime.
std::shared_ptr<const AssetTable> fixture_assets(const std::map<std::string, std::string>& files);

// The record of one window on the headless host's simulation interface; null when there is none.
Json window_record(HeadlessClient& client, const std::string& label);

// How long to wait to see that no further event comes. An event that is to come is waited for far
// longer: the client reads its stream on a thread of its own, so on a busy machine an event sent
// before an answer may be read long after it.
inline constexpr std::chrono::milliseconds kQuietWait{300};

using Event = std::pair<std::string, Json>;

// The events up to and with the `count`-th one that `counted` takes (every one when it is empty),
// each waited for as long as a busy machine may need, then every further one that comes within
// `quiet`. Fewer than `count` come back only when they did not come.
std::vector<Event> events_then_quiet(HeadlessClient::Events& events, std::size_t count,
                                     const std::function<bool(const Event&)>& counted = {},
                                     std::chrono::milliseconds quiet = kQuietWait);

// Windows main, floating and selection-toolbar (main visible) with the grants of a typical app:
// main may do everything, floating the core set, selection-toolbar only events and dragging.
AppSpec fixture_spec();

}  // namespace larkwell::platform::test
