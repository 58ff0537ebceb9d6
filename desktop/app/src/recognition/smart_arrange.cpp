#include "recognition/smart_arrange.h"

#include "kit/commands.h"
#include "official/official_session.h"
#include "records/preference_args.h"
#include "records/small_replies.h"
#include "secrets/secret_store.h"
#include "store/preference_records.h"
#include "store/settings_rows.h"

namespace larkwell {

namespace {

constexpr std::string_view kOffMessage = "智能整理已关闭";
constexpr std::string_view kOwnKeyMessage = "使用自有 Key，消耗所选服务商账户额度";

platform::Json status_answer(const SmartArrangeStatus& status) {
  return json_answer(encode_smart_arrange_status(status));
}

}  // namespace

Result<OfficialAvailability> query_smart_arrange_status(const std::filesystem::path& data_directory) {
  try {
    ServiceResult<OfficialClient> client = build_official_client(data_directory, kOfficialRequestTimeout);
    if (!client.ok()) return OfficialAvailability{false, client.error().message};
    ServiceResult<std::optional<Credentials>> session = load_session(*client);
    if (!session.ok()) return OfficialAvailability{false, session.error().message};
    if (!*session) return OfficialAvailability{false, std::string(kSignInFirstMessage)};
    return OfficialAvailability{true, "已登录 Larkwell，使用官方智能整理"};
  } catch (...) {
    return fail("读取官方服务状态未完成");
  }
}

Result<SmartArrangeRoute> resolve_smart_arrange_source(OpenStorage& storage) {
  LARKWELL_TRY(SmartArrangePreferences preferences, load_smart_arrange_preferences(storage.connection));
  if (!preferences.enabled) return fail("智能整理尚未开启");
  if (preferences.source == SmartArrangeSource::official) return fail("请先登录并开通官方智能整理");
  LARKWELL_TRY(AppSettings settings, load_app_settings(storage.connection));
  LARKWELL_TRY(std::optional<std::string> key,
               read_secret(secrets_folder(storage.app_data_dir), settings.ai_provider));
  if (!key) return fail("请在设置中保存所选服务商的 API Key");
  return SmartArrangeRoute{settings.ai_provider, std::move(*key)};
}

Result<SmartArrangeStatus> build_smart_arrange_status(OpenStorage& storage) {
  LARKWELL_TRY(SmartArrangePreferences preferences, load_smart_arrange_preferences(storage.connection));
  SmartArrangeStatus status{preferences, false, std::string(kOffMessage)};
  if (!preferences.enabled) return status;
  Result<SmartArrangeRoute> route = resolve_smart_arrange_source(storage);
  status.available = route.ok();
  status.message = route.ok() ? std::string(kOwnKeyMessage) : route.message();
  return status;
}

Result<SmartArrangeStatus> load_smart_arrange_status(platform::App& app) {
  std::filesystem::path data_directory;
  LARKWELL_TRY(SmartArrangeStatus status, read_storage(app, [&](OpenStorage& storage) {
                 data_directory = storage.app_data_dir;
                 return build_smart_arrange_status(storage);
               }));
  if (status.preferences.enabled && status.preferences.source == SmartArrangeSource::official) {
    LARKWELL_TRY(OfficialAvailability official, query_smart_arrange_status(data_directory));
    status.available = official.available;
    status.message = std::move(official.message);
  }
  return status;
}

Status disable_official_smart_arrange(platform::App& app) {
  return with_storage(app, [](OpenStorage& storage) -> Status {
    LARKWELL_TRY(SmartArrangePreferences preferences, load_smart_arrange_preferences(storage.connection));
    if (preferences.source != SmartArrangeSource::official) return {};
    LARKWELL_TRY(SmartArrangePreferences saved,
                 save_smart_arrange_preferences(storage.connection, {false, SmartArrangeSource::official}));
    (void)saved;
    return {};
  });
}

void larkwell_smart_arrange_state(platform::InvokeRequest& request) {
  run_command_job(request, [](platform::InvokeRequest& r) {
    answer(r, load_smart_arrange_status(*r.app), status_answer);
  });
}

void larkwell_set_smart_arrange(platform::InvokeRequest& request) {
  LARKWELL_ARG(SmartArrangePreferences preferences,
               ArgReader(request).required("preferences", read_smart_arrange_preferences));
  run_command_job(request, [preferences](platform::InvokeRequest& r) {
    Result<SmartArrangePreferences> saved = read_storage(
        *r.app, [&](OpenStorage& s) { return save_smart_arrange_preferences(s.connection, preferences); });
    if (!saved.ok()) return (void)r.resolver.reject(saved.message());
    // The preferences stay saved even when the status cannot be told.
    answer(r, load_smart_arrange_status(*r.app), status_answer);
  });
}

}  // namespace larkwell
