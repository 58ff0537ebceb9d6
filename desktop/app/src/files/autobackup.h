#pragma once
// The module of automatic backups: the thread that looks every 20 minutes whether one is due, the
// command that writes one at once, and the command that opens one of the program's folders in the
// file manager.

#include <functional>
#include <optional>
#include <stop_token>
#include <string_view>

#include "archive/auto_backup.h"
#include "base/result.h"
#include "platform/app.h"
#include "platform/invoke.h"

namespace larkwell {

inline constexpr std::chrono::seconds kFirstAutoBackupDelay{90};
inline constexpr std::chrono::seconds kAutoBackupInterval{1200};

// One run at the time it is called (read before the store lock is taken); `hold` as
// run_auto_backup_on takes it.
Result<BackupNowResult> run_auto_backup(platform::App& app, bool forced,
                                        std::optional<AutoBackupHold>* hold = nullptr);

// The thread's body until `stop`: the first run after 90 s, then one 1,200 s after the end of each
// run. A failed run is one line "[autobackup] <message>" on standard error, and goes to every
// window as `larkwell-system-error` once, not again while later runs fail with the same text. A
// run refused for the size of the task data holds the runs after it until that data is smaller
// or a day has passed.
// `after_run` (tests) sees each run's outcome before the thread sleeps.
void auto_backup_thread(platform::App& app, std::stop_token stop,
                        const std::function<void(const Result<BackupNowResult>&)>& after_run = {});
Status start_auto_backup_thread(platform::App& app);

void larkwell_backup_now(platform::InvokeRequest& request);
void larkwell_reveal_folder(platform::InvokeRequest& request);

}  // namespace larkwell
