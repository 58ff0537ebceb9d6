#include "recognition/recognition_log.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <system_error>

#include "base/clock.h"
#include "base/fs.h"
#include "base/private_paths.h"
#include "base/time.h"
#include "kit/commands.h"
#include "kit/storage_state.h"

namespace larkwell {

namespace fs = std::filesystem;

std::string_view recognition_log_kind(const Result<RecognitionResult>& outcome) {
  if (!outcome.ok()) return "error";
  if (std::holds_alternative<AiRecognition>(*outcome)) return "ai";
  if (std::holds_alternative<LocalRecognition>(*outcome)) return "local";
  return "empty";
}

void append_recognition_log_line(const fs::path& file, std::string_view line) {
  // Every failure below is ignored: the log only helps, it never decides.
  std::error_code error;
  const std::uintmax_t size = fs::file_size(file, error);
  if (!error && size + line.size() > kRecognitionLogLimit) {
    fs::path older = file;
    older += ".1";
    fs::rename(file, older, error);
  }
  Result<UniqueFd> fd = open_file(file, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (!fd.ok()) return;
  (void)write_all(fd->get(), line);
}

void write_recognition_log(platform::App& app, std::string_view mode, const std::optional<std::string>& id,
                           const Result<RecognitionResult>& outcome) {
  try {
    const std::optional<fs::path> data_directory =
        peek_storage(app, [](OpenStorage& open) { return open.app_data_dir; });
    if (!data_directory) return;
    const fs::path folder = *data_directory / "logs";
    // Private as the rest of the data folder is; a failure shows when the log cannot be opened.
    (void)make_directories(folder, 0700);
    std::string line = "[" + format_local(to_time_point(wall_now()), "%Y-%m-%d %H:%M:%S") +
                       "] mode=" + std::string(mode) + " id=" + id.value_or("-") +
                       " result=" + std::string(recognition_log_kind(outcome)) + "\n";
    append_recognition_log_line(folder / "recognize.log", line);
  } catch (...) {
    // Out of memory while building the line: the log goes without it.
  }
}

}  // namespace larkwell
