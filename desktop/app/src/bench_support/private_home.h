#pragma once
// A benchmark's own home: HOME, XDG_* and TMPDIR in a fresh temporary folder (0700 each), so that
// the program it runs reads and writes nothing of the user's. Removed with its contents at the end.

#include <stdlib.h>

#include <filesystem>
#include <optional>

namespace larkwell::bench {

class PrivateHome {
 public:
  // Nothing when the folder could not be made.
  static std::optional<PrivateHome> make() {
    char pattern[] = "/tmp/larkwell-bench-XXXXXX";
    if (!::mkdtemp(pattern)) return std::nullopt;
    PrivateHome home{std::filesystem::path(pattern)};
    for (const auto& [name, sub] :
         {std::pair{"HOME", "home"}, std::pair{"XDG_DATA_HOME", "data"},
          std::pair{"XDG_CONFIG_HOME", "config"}, std::pair{"XDG_CACHE_HOME", "cache"},
          std::pair{"XDG_RUNTIME_DIR", "runtime"}, std::pair{"TMPDIR", "tmp"}}) {
      std::filesystem::create_directories(home.root / sub);
      std::filesystem::permissions(home.root / sub, std::filesystem::perms::owner_all);
      ::setenv(name, (home.root / sub).c_str(), 1);
    }
    return home;
  }

  // The default data folder of the program in this home.
  std::filesystem::path data_folder() const { return root / "data" / "com.ostrel.todo" / "data"; }

  void remove() const {
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }

  std::filesystem::path root;
};

}  // namespace larkwell::bench
