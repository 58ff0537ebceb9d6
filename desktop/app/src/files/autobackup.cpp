#include "files/autobackup.h"

#include "base/clock.h"
#include "base/log.h"
#include "base/private_paths.h"
#include "kit/commands.h"
#include "records/command_answers_json.h"

namespace larkwell {

namespace fs = std::filesystem;
using platform::InvokeRequest;

Result<BackupNowResult> run_auto_backup(platform::App& app, bool forced,
                                        std::optional<AutoBackupHold>* hold) {
  const TimePoint run = to_time_point(wall_now());
  return with_storage(app, "自动备份未能读取数据",
                      [&](OpenStorage& store) { return run_auto_backup_on(store, run, forced, hold); });
}

void auto_backup_thread(platform::App& app, std::stop_token stop,
                        const std::function<void(const Result<BackupNowResult>&)>& after_run) {
  ClockSleeper sleeper;
  std::stop_callback wake_on_stop(stop, [&sleeper] { sleeper.wake(); });
  sleeper.sleep_for(kFirstAutoBackupDelay);
  std::optional<std::string> reported;
  std::optional<AutoBackupHold> hold;
  while (!stop.stop_requested()) {
    Result<BackupNowResult> done = fail(std::string(kJobIncompleteMessage));
    try {
      done = run_auto_backup(app, false, &hold);
    } catch (...) {
      // The store lock is broken now; the next run says so.
    }
    if (done) {
      // A run held back or not due says nothing of the trouble told before.
      if (!done->path.empty()) reported.reset();
    } else {
      log_warning("[autobackup] " + done.message());
      // The person learns that the backups stopped, once for each reason.
      if (reported != done.message()) (void)app.emit(kSystemErrorEvent, platform::Json(done.message()));
      reported = done.message();
    }
    if (after_run) after_run(done);
    sleeper.sleep_for(kAutoBackupInterval);
  }
}

Status start_auto_backup_thread(platform::App& app) {
  return app.spawn_thread([&app](std::stop_token stop) { auto_backup_thread(app, std::move(stop)); });
}

void larkwell_backup_now(InvokeRequest& request) {
  run_command_job(request, [](InvokeRequest& r) {
    Result<BackupNowResult> done = fail(std::string("备份未能完成"));
    try {
      done = run_auto_backup(*r.app, true);
    } catch (...) {
    }
    if (!done) return (void)r.resolver.reject(done.message());
    r.resolver.resolve_text(encode_backup_now_result(*done));
  });
}

void larkwell_reveal_folder(InvokeRequest& request) {
  LARKWELL_ARG(std::string target, ArgReader(request).text("target"));
  run_command_job(request, [target = std::move(target)](InvokeRequest& r) {
    platform::App& app = *r.app;
    Status done = fail(std::string("打开文件夹未能完成"));
    try {
      done = with_storage(app, "未能读取数据目录", [&](OpenStorage& store) -> Status {
        fs::path folder;
        if (target == "backups") {
          folder = auto_backup_directory(store);
          if (Status made = make_directories(folder); !made)
            return fail("无法创建备份文件夹：" + made.message());
        } else {
          LARKWELL_TRY(folder, location_for_kind(store, target));
        }
        // Started while the store is held, as a restore or a backup must not move it meanwhile.
        if (Status opened = app.opener().open_path(folder); !opened)
          return fail("无法打开文件夹：" + opened.message());
        return {};
      });
    } catch (...) {
      done = fail(std::string("打开文件夹未能完成"));
    }
    answer_status(r, done);
  });
}

}  // namespace larkwell
