#include "shell/webview_runtime.h"

#include <cstdlib>
#include <system_error>

#include "base/ascii_case.h"
#include "base/log.h"
#include "platform/xdg_services.h"

namespace larkwell {
namespace fs = std::filesystem;

namespace {

bool same_components(const fs::path& a, const fs::path& b) {
  auto strip = [](const fs::path& p) {
    std::vector<fs::path> parts;
    for (const auto& part : p.lexically_normal()) {
      if (!part.empty()) parts.push_back(part);
    }
    return parts;
  };
  return strip(a) == strip(b);
}

}  // namespace

std::optional<std::vector<std::uint64_t>> parse_runtime_version(std::string_view name) {
  std::vector<std::uint64_t> parts;
  std::size_t start = 0;
  for (;;) {
    std::size_t dot = name.find('.', start);
    std::string_view part =
        name.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (part.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : part) {
      if (c < '0' || c > '9') return std::nullopt;
      const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
      if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
      value = value * 10 + digit;
    }
    parts.push_back(value);
    if (dot == std::string_view::npos) return parts;
    start = dot + 1;
  }
}

std::optional<fs::path> find_private_runtime_folder(const fs::path& folder) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return std::nullopt;
  for (const auto& entry : it) {
    if (fs::is_regular_file(entry.path() / kRuntimeExecutable, ec)) return entry.path();
  }
  return std::nullopt;
}

bool qualifies_as_fixed_runtime(const fs::path& folder) {
  std::error_code ec;
  if (!fs::is_directory(fs::symlink_status(folder, ec))) return false;
  return fs::is_regular_file(fs::symlink_status(folder / kRuntimeExecutable, ec));
}

std::optional<fs::path> best_installed_runtime(const fs::path& candidate) {
  std::error_code ec;
  fs::directory_iterator it(candidate, ec);
  if (ec) return std::nullopt;
  std::optional<fs::path> best;
  std::vector<std::uint64_t> best_version;
  for (const auto& entry : it) {
    if (!fs::is_regular_file(entry.path() / kRuntimeExecutable, ec)) continue;
    auto version = parse_runtime_version(entry.path().filename().string());
    if (!version) continue;
    if (!best || best_version < *version) {
      best = entry.path();
      best_version = *version;
    }
  }
  return best;
}

std::vector<fs::path> installed_runtime_candidates(const std::optional<std::string>& local_app_data) {
  std::vector<fs::path> candidates = {"C:\\Program Files (x86)\\Microsoft\\EdgeWebView\\Application",
                                      "C:\\Program Files\\Microsoft\\EdgeWebView\\Application"};
  if (local_app_data)
    candidates.push_back(fs::path(*local_app_data) / "Microsoft" / "EdgeWebView" / "Application");
  return candidates;
}

bool grandparent_named_versions(const fs::path& program) {
  std::string name = program.parent_path().parent_path().filename().string();
  std::string lower;
  for (char c : name) lower += ascii_lower(c);
  return lower == "versions";
}

void repair_webview2_runtime(const RuntimeFacilities& f) {
  if (f.loader_version()) return;

  auto probe_installed = [&] {
    for (const fs::path& candidate : f.installed_candidates()) {
      if (auto winner = best_installed_runtime(candidate)) {
        f.set_env(kRuntimeFolderVariable, winner->string());
        if (f.loader_version()) return true;
        break;
      }
    }
    return false;
  };

  std::optional<fs::path> private_folder;
  bool grants = false;
  if (auto program = f.program_path()) {
    const fs::path program_folder = program->parent_path();
    if (f.inside_versions_folder(*program)) {
      if (auto root = f.installation_root(*program)) {
        if (same_components(*root, program_folder)) {
          private_folder = find_private_runtime_folder(program_folder);
          grants = true;
        } else {
          for (const fs::path& folder :
               {program_folder / kFixedRuntimeFolderName, *root / kFixedRuntimeFolderName}) {
            if (qualifies_as_fixed_runtime(folder)) {
              private_folder = folder;
              break;
            }
          }
        }
      }
    } else {
      private_folder = find_private_runtime_folder(program_folder);
      grants = true;
    }
  }

  if (private_folder) {
    if (grants) {
      // Read and execute for all restricted application packages, then for all application
      // packages; a grant that fails is no reason to stop.
      auto first = f.run_hidden({"icacls", private_folder->string(), "/grant", "*S-1-15-2-2:(OI)(CI)(RX)"});
      if (first && *first == 0) {
        (void)f.run_hidden({"icacls", private_folder->string(), "/grant", "*S-1-15-2-1:(OI)(CI)(RX)"});
      }
    }
    f.set_env(kRuntimeFolderVariable, private_folder->string());
    if (f.loader_version()) return;
  }

  if (probe_installed()) return;
  f.unset_env(kRuntimeFolderVariable);
  f.prompt_install();
}

RuntimeFacilities linked_engine_facilities(std::vector<std::string> args) {
  RuntimeFacilities f;
  // The headless host needs no engine and the desktop host links its own: either answers.
  f.loader_version = [] { return std::optional<std::string>("linked"); };
  f.program_path = []() -> std::optional<fs::path> {
    auto p = platform::current_program_path();
    return p ? std::optional<fs::path>(*p) : std::nullopt;
  };
  f.get_env = [](const char* name) -> std::optional<std::string> {
    const char* v = std::getenv(name);
    return v ? std::optional<std::string>(v) : std::nullopt;
  };
  f.set_env = [](const char* name, const std::string& value) { ::setenv(name, value.c_str(), 1); };
  f.unset_env = [](const char* name) { ::unsetenv(name); };
  f.run_hidden = [](const std::vector<std::string>&) -> std::optional<int> { return std::nullopt; };
  f.installed_candidates = [get = f.get_env] { return installed_runtime_candidates(get("LOCALAPPDATA")); };
  f.inside_versions_folder = grandparent_named_versions;
  f.installation_root = [](const fs::path&) -> std::optional<fs::path> { return std::nullopt; };
  f.prompt_install = [args = std::move(args)] {
    for (const auto& a : args) {
      if (a == "--autostart") std::exit(0);
    }
    log_error(
        "Larkwell 需要安装运行环境\n"
        "Larkwell 需要微软的 WebView2 运行环境才能显示界面，这台电脑上暂时找不到它。\n\n"
        "点击“确定”会打开微软官方下载页面；下载并安装后，重新打开 Larkwell 即可使用。");
    std::exit(0);
  };
  return f;
}

}  // namespace larkwell
