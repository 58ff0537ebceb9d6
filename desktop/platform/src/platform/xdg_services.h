#pragma once
// The freedesktop counterparts of two services: start with the session through an XDG autostart
// entry, and opening addresses and files with xdg-open (an argument vector, never a shell).

#include <filesystem>
#include <string>
#include <vector>

#include "platform/services.h"

namespace larkwell::platform {

// ~/.config/autostart/<identifier>.desktop whose Exec line starts this program with the configured
// arguments.
class XdgAutostart final : public Autostart {
 public:
  // `window_class` goes into the entry as StartupWMClass, so that the session ties the windows
  // it starts to the entry; none when empty.
  XdgAutostart(std::string identifier, AutostartConfig config, std::filesystem::path program,
               std::string window_class = {});
  Status enable() override;
  Status disable() override;
  Result<bool> is_enabled() override;

  Result<std::filesystem::path> entry_path() const;
  std::string entry_text() const;

 private:
  std::string identifier_;
  AutostartConfig config_;
  std::filesystem::path program_;
  std::string window_class_;
};

// One argument of a desktop entry's Exec line, quoted and escaped as that format requires.
std::string quote_exec_argument(const std::string& argument);

class XdgOpener final : public Opener {
 public:
  Status open_url(const std::string& url) override;
  Status open_path(const std::filesystem::path& path) override;
  Status reveal_path(const std::filesystem::path& path) override;
};

// Starts `argv` (argv[0] looked up on PATH) without waiting for it; the child is reaped in the
// background. The failure text is the system's, e.g. "No such file or directory (os error 2)".
Status spawn_detached(const std::vector<std::string>& argv);

// The running program's own file.
Result<std::filesystem::path> current_program_path();

}  // namespace larkwell::platform
