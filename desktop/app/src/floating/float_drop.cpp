#include "floating/float_drop.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>

#include "base/ascii_case.h"
#include "base/clock.h"
#include "base/fs.h"
#include "base/regular_file.h"
#include "base/text.h"
#include "base/utf16.h"
#include "floating/float_placement.h"
#include "floating/float_pointer.h"
#include "floating/floating.h"
#include "kit/commands.h"
#include "kit/events.h"
#include "kit/storage_state.h"
#include "recognition/clipboard_attachments.h"
#include "store/settings_rows.h"

namespace larkwell {

namespace {

constexpr std::array<std::string_view, 6> kPictureExtensions = {"png", "jpg", "jpeg", "bmp", "gif", "webp"};
constexpr std::size_t kLongestDroppedPath = 1023;  // UTF-16 units

bool is_picture(const std::filesystem::path& path) {
  std::string ext = path.extension().string();
  if (ext.empty()) return false;
  ext = ascii_lower(ext.substr(1));
  return std::find(kPictureExtensions.begin(), kPictureExtensions.end(), ext) != kPictureExtensions.end();
}

// No open store, a broken lock or unreadable settings: the ball takes files.
bool ball_takes_files(platform::App& app) {
  auto settings = peek_storage(app, [](OpenStorage& open) { return load_app_settings(open.connection); });
  if (!settings || !*settings) return true;
  return (*settings)->floating_ball_drop && (*settings)->floating_ball_skin != "classic";
}

}  // namespace

platform::Json dropped_files_payload(const std::vector<DroppedFileResult>& files, std::size_t extra) {
  nlohmann::json list = nlohmann::json::array();
  for (const DroppedFileResult& f : files) {
    nlohmann::json item = {{"path", f.path}, {"name", f.name}};
    if (f.error) item["error"] = *f.error;
    if (f.id) item["id"] = *f.id;
    if (f.stored) item["stored"] = *f.stored;
    list.push_back(std::move(item));
  }
  // nlohmann's object keeps the members sorted by name, as the page reads them.
  return platform::Json(nlohmann::json{{"extra", extra}, {"files", std::move(list)}});
}

DroppedFileResult store_dropped_file(platform::App& app, const std::string& path) {
  DroppedFileResult result;
  const std::filesystem::path p(path);
  result.path = to_valid_utf8(path);
  const std::string last = p.filename().string();
  result.name = is_valid_utf8(last) ? last : std::string();
  const bool picture = is_picture(p);
  auto failed = [&](std::string message) {
    result.error = std::move(message);
    return result;
  };

  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return failed("这个文件已经不在原来的位置了");
  if (!S_ISREG(st.st_mode)) return failed("文件夹不能收进附件");
  const auto size = static_cast<std::uint64_t>(st.st_size);
  if (size == 0) return failed("这个文件是空的");
  if (picture && size > kLargestDroppedPicture) return failed("图片超过 32 MB，请缩小后再拖");
  if (!picture && size > kLargestDroppedFile) return failed("附件超过 64 MB，请压缩后再拖");
  if (!ball_takes_files(app)) return failed("这一档的球不接收文件");

  // Bounded by the limit the metadata passed: a file that grew meanwhile is not read past it.
  // A FIFO put in the file's place since is refused, not waited on.
  auto bytes = read_regular_file(p, picture ? kLargestDroppedPicture : kLargestDroppedFile);
  if (!bytes) return failed("这个文件读不到，可能被其他程序占用了");
  std::optional<std::string> png;
  if (picture) {
    if (auto converted = transcode_image_to_png(*bytes)) png = std::move(*converted);
  }

  // The store's own text for a store that did not open is not shown here: the drop says it plainly.
  auto id = peek_storage(app, [&](OpenStorage& open) -> Result<std::string> {
    LARKWELL_TRY(AttachmentRoot root, require_attachment_root(open));
    return png ? save_png_attachment(root, *png) : save_named_attachment(root, *bytes, result.name);
  });
  if (!id) return failed("暂时读不到本地资料");
  if (!*id) return failed(id->message());
  result.id = **id;
  result.stored = png ? "image" : "file";
  return result;
}

void store_dropped_files_job(platform::App& app, const std::vector<std::string>& paths) {
  const std::size_t kept = std::min(paths.size(), kFilesPerDrop);
  std::vector<DroppedFileResult> files;
  for (std::size_t i = 0; i < kept; ++i) files.push_back(store_dropped_file(app, paths[i]));
  (void)app.emit_to(kFloatingWindowLabel, kFloatingDroppedEvent,
                    dropped_files_payload(files, paths.size() - kept));
}

bool drag_over_due(std::atomic<std::uint64_t>& last_ms, std::uint64_t now_ms) {
  const std::uint64_t before = last_ms.exchange(now_ms);
  const std::uint64_t since = now_ms > before ? now_ms - before : 0;
  return since >= kDragOverSpacingMs;
}

void emit_float_drag(platform::App& app, std::string_view phase) {
  (void)app.emit_to(kFloatingWindowLabel, kFloatingDragEvent, platform::Json{{"phase", phase}});
}

bool handle_float_drag(platform::App& app, platform::DragPhase phase) {
  auto state = app.try_state<FloatDragState>();
  if (!state) return true;
  const auto since_epoch = wall_now().time_since_epoch();
  const std::uint64_t now_ms =
      since_epoch.count() > 0
          ? static_cast<std::uint64_t>(
                std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count())
          : 0;
  switch (phase) {
    // The window system reports only drags that carry files: each is taken while the ball takes
    // files, and refused whole (no hover, no drop) when drops are off or the skin takes none,
    // already as it enters, so that the pointer shows at once that nothing can be dropped here.
    case platform::DragPhase::enter:
      if (!ball_takes_files(app)) {
        state->accepted.store(false);
        return false;
      }
      state->accepted.store(true);
      state->last_drag_ms.store(now_ms);
      emit_float_drag(app, "enter");
      return true;
    case platform::DragPhase::over:
      if (state->accepted.load() && drag_over_due(state->last_drag_ms, now_ms)) emit_float_drag(app, "over");
      return true;
    case platform::DragPhase::leave:
      if (state->accepted.exchange(false)) emit_float_drag(app, "leave");
      return true;
    case platform::DragPhase::drop:
      state->accepted.store(false);
      if (ball_takes_files(app)) emit_float_drag(app, "drop");
      return true;
  }
  return true;
}

void handle_float_drop(platform::App& app, const std::vector<std::string>& dropped, std::int32_t x,
                       std::int32_t y) {
  std::vector<std::string> paths;
  for (const std::string& p : dropped) {
    const std::size_t units = utf16_from_utf8(p).size();
    if (units > 0 && units <= kLongestDroppedPath) paths.push_back(p);
  }
  if (paths.empty()) return;
  // Refused, not imported: files that nothing would reference are not copied into the store.
  if (!ball_takes_files(app)) return;
  auto ball = app.window(kFloatingWindowLabel);
  auto state = app.try_state<FloatingState>();
  if (!ball || !state) return;
  std::optional<FloatingGeometry> geometry;
  {
    auto g = state->geometry.lock();
    if (!g || !**g) return;
    geometry = **g;
  }
  auto mapping = map_float_viewport(*ball, geometry->viewport_width, geometry->viewport_height);
  if (!mapping) return;
  const double vx = x / mapping->scale_x, vy = y / mapping->scale_y;
  if (std::hypot(vx - geometry->x, vy - geometry->y) > kBallHotRadius) return;  // beside the ball: ignored
  (void)app.spawn_blocking([&app, paths] { store_dropped_files_job(app, paths); });
}

}  // namespace larkwell
