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
#include "platform/headless/headless_app.h"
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

using Event = std::pair<std::string, Json>;

// The event a test sends after those it waits for. A window's events come in the order they were
// sent, so once the fence has come every event sent before it has come too, however busy the
// machine: that nothing more came is proven without a quiet wait, which passes whether or not a
// late event was on its way.
inline constexpr const char* kFenceEvent = "test-fence";

// Once the simulated presence watches have handled what they were played and the window thread
// has run what was queued for it (the passes and the work handed to it), sends the fence to
// `label` and reads `events` up to it: the events that came before it, or none when the fence did
// not come.
std::optional<std::vector<Event>> events_to_fence(HeadlessApp& app, HeadlessClient::Events& events,
                                                  const std::string& label);

// The events up to and with the `count`-th one that `counted` takes (every one when it is empty),
// each waited for as long as a busy machine may need, then those before the fence. Fewer than
// `count` come back only when they did not come; a fence that did not come ends the list as an
// event named "(no fence)".
std::vector<Event> events_then_fence(HeadlessApp& app, HeadlessClient::Events& events,
                                     const std::string& label, std::size_t count,
                                     const std::function<bool(const Event&)>& counted = {});

// Windows main, floating and selection-toolbar (main visible) with the grants of a typical app:
// main may do everything, floating the core set, selection-toolbar only events and dragging.
AppSpec fixture_spec();

}  // namespace larkwell::platform::test
