#include "settings/app_info.h"

#include "kit/commands.h"
#include "records/app_info_json.h"
#include "settings/settings_snapshot.h"
#include "store/categories.h"
#include "store/customers.h"
#include "store/list.h"
#include "store/settings_rows.h"

namespace larkwell {

Result<AppInfo> build_app_info(OpenStorage& storage, std::string_view version) {
  LARKWELL_TRY(AppSettings settings, load_app_settings(storage.connection));
  AppInfo info = app_info_from_settings(settings);
  info.data_directory = folder_display_text(storage.locations.data_directory);
  LARKWELL_TRY(info.categories, load_category_directory(storage.connection));
  LARKWELL_TRY(info.customers, load_customer_directory(storage.connection));
  info.version = std::string(version);
  info.start_notice = storage.start_notice;
  return info;
}

void larkwell_app_info(platform::InvokeRequest& request) {
  // Taken before the lock: nothing of it depends on the store.
  std::string version = request.app->context().version;
  run_command_job(request, [version = std::move(version)](platform::InvokeRequest& r) {
    Result<AppInfo> info = read_storage(*r.app, [&](OpenStorage& s) { return build_app_info(s, version); });
    if (!info.ok()) return (void)r.resolver.reject(info.message());
    Result<std::string> text = encode_app_info_response(*info);
    if (!text.ok()) return (void)r.resolver.reject(text.message());
    r.resolver.resolve(json_answer(*text));
  });
}

void prepare_app_info(platform::App& app) {
  (void)app.spawn_blocking([&app] {
    (void)peek_storage(app, [](OpenStorage& s) { return list_visible_task_labels(s.connection).ok(); });
  });
}

}  // namespace larkwell
