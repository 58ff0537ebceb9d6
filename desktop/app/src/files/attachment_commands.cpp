#include "files/attachment_commands.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>

#include "attachments/files.h"
#include "base/base64.h"
#include "json/read.h"
#include "kit/commands.h"
#include "store/task_attachments.h"

namespace larkwell {

using platform::InvokeRequest;
using platform::Json;

namespace {

constexpr std::string_view kInvalidContentMessage = "附件内容无效";
constexpr std::string_view kRevealFailedMessage = "系统未能定位附件";
constexpr std::string_view kNoProgramMessage =
    "系统里没有能打开这个附件的程序，请在 Windows 设置里检查默认应用";
constexpr std::string_view kDataUrlPrefix = "data:image/png;base64,";

constexpr std::array<std::string_view, 44> kExecutableTypes = {
    "js",   "py",     "rb",      "pl",      "sh",        "exe",        "com",        "scr",        "pif",
    "cpl",  "msi",    "msp",     "mst",     "bat",       "cmd",        "ps1",        "vbs",        "vbe",
    "jse",  "wsf",    "wsh",     "hta",     "sct",       "lnk",        "url",        "scf",        "reg",
    "inf",  "chm",    "jar",     "pyw",     "psm1",      "psd1",       "jnlp",       "bash",       "appx",
    "msix", "gadget", "command", "desktop", "appref-ms", "appxbundle", "msixbundle", "application"};

static_assert(std::none_of(kExecutableTypes.begin(), kExecutableTypes.end(),
                           [](std::string_view t) { return t.empty(); }));

// Types that start a program on this system beyond the list above.
constexpr std::array<std::string_view, 4> kLocalExecutableTypes = {"so", "appimage", "run", "elf"};

std::optional<std::string> lower_extension(const std::filesystem::path& path) {
  const std::string name = path.filename().string();
  if (name == "..") return std::nullopt;
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return std::nullopt;
  std::string ext = name.substr(dot + 1);
  for (char& c : ext) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return ext;
}

bool starts_with_program(std::string_view head) {
  if (head.starts_with("\x7f"
                       "ELF") ||
      head.starts_with("#!") || head.starts_with("MZ"))
    return true;
  // A desktop entry may open with comments and blank lines before its group header.
  std::size_t at = 0;
  while (at < head.size()) {
    const std::size_t end = std::min(head.find('\n', at), head.size());
    std::string_view line = head.substr(at, end - at);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
      line.remove_suffix(1);
    if (!line.empty() && line.front() != '#') return line == "[Desktop Entry]";
    at = end + 1;
  }
  return false;
}

bool has_execute_bit(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  return (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0;
}

}  // namespace

bool is_executable_attachment(const std::filesystem::path& path) {
  auto ext = lower_extension(path);
  if (!ext) return false;
  return std::find(kExecutableTypes.begin(), kExecutableTypes.end(), *ext) != kExecutableTypes.end();
}

bool must_reveal_attachment(const std::filesystem::path& path, std::string_view head) {
  if (is_executable_attachment(path) || has_execute_bit(path) || starts_with_program(head)) return true;
  auto ext = lower_extension(path);
  return ext && std::find(kLocalExecutableTypes.begin(), kLocalExecutableTypes.end(), *ext) !=
                    kLocalExecutableTypes.end();
}

void larkwell_append_attachments(InvokeRequest& request) {
  ArgReader args(request);
  LARKWELL_ARG(auto id, args.text("id"));
  LARKWELL_ARG(auto paths, args.required("paths", [](const json::Value& v) {
    return json::read_sequence(v, json::read_string);
  }));
  run_command_job(request, [id = std::move(id), paths = std::move(paths)](InvokeRequest& r) {
    answer(r,
           change_storage(r,
                          [&](OpenStorage& s) -> Result<TodoTask> {
                            if (!paths.empty()) {
                              LARKWELL_TRY(AttachmentRoot root, require_attachment_root(s));
                              for (const std::string& path : paths)
                                LARKWELL_TRY_STATUS(resolve_attachment_path(root, path));
                            }
                            return set_task_attachments(s.connection, id, paths);
                          }),
           task_answer);
  });
}

void larkwell_import_attachment_file(InvokeRequest& request) {
  ArgReader args(request);
  LARKWELL_ARG(auto name, args.text("name"));
  LARKWELL_ARG(auto data, args.text("data"));
  std::optional<std::string> bytes = decode_base64(data);
  if (!bytes) return (void)request.resolver.reject(std::string(kInvalidContentMessage));
  run_command_job(request, [name = std::move(name), bytes = std::move(*bytes)](InvokeRequest& r) {
    answer(r,
           change_storage(r,
                          [&](OpenStorage& s) -> Result<std::string> {
                            LARKWELL_TRY(AttachmentRoot root, require_attachment_root(s));
                            return save_named_attachment(root, bytes, name);
                          }),
           [](const std::string& id) { return Json(id); });
  });
}

void larkwell_attachment_meta(InvokeRequest& request) {
  run_command_job(request, [](InvokeRequest& r) {
    answer(r,
           read_storage(*r.app,
                        [](OpenStorage& s) -> Result<AttachmentNames> {
                          LARKWELL_TRY(AttachmentRoot root, require_attachment_root(s));
                          return load_attachment_names(root);
                        }),
           [](const AttachmentNames& names) {
             Json map = Json::object();
             for (const auto& [id, meta] : names) map[id] = Json{{"name", meta.name}, {"size", meta.size}};
             return map;
           });
  });
}

void larkwell_attachment_data_url(InvokeRequest& request) {
  ArgReader args(request);
  LARKWELL_ARG(auto path, args.text("path"));
  run_command_job(request, [path = std::move(path)](InvokeRequest& r) {
    answer(r,
           read_storage(*r.app,
                        [&](OpenStorage& s) -> Result<std::string> {
                          LARKWELL_TRY(AttachmentRoot root, require_attachment_root(s));
                          LARKWELL_TRY(std::string png, read_png_attachment(root, path));
                          return std::string(kDataUrlPrefix) + encode_base64(png);
                        }),
           [](const std::string& url) { return Json(url); });
  });
}

void larkwell_open_attachment(InvokeRequest& request) {
  ArgReader args(request);
  LARKWELL_ARG(auto path, args.text("path"));
  struct Checked {
    std::filesystem::path file;
    bool reveal = false;
  };
  run_command_job(request, [path = std::move(path)](InvokeRequest& r) {
    Result<Checked> checked = read_storage(*r.app, [&](OpenStorage& s) -> Result<Checked> {
      LARKWELL_TRY(AttachmentRoot root, require_attachment_root(s));
      LARKWELL_TRY(std::filesystem::path file, resolve_attachment_path(root, path));
      auto ext = lower_extension(file);
      Result<std::string> bytes =
          ext && *ext == "png" ? read_png_attachment(root, path) : read_attachment_bytes(root, path);
      if (!bytes.ok()) return bytes.error();
      const std::string_view head = std::string_view(*bytes).substr(0, 4096);
      return Checked{file, must_reveal_attachment(file, head)};
    });
    if (!checked.ok()) return (void)r.resolver.reject(checked.message());
    if (checked->reveal) {
      // Never started: shown selected in the file manager.
      Status shown = run_blocking_command([&] { return r.app->opener().reveal_path(checked->file); });
      if (!shown.ok()) return (void)r.resolver.reject(std::string(kRevealFailedMessage));
      return (void)r.resolver.resolve(nullptr);
    }
    Status opened = r.app->opener().open_path(checked->file);
    if (!opened.ok()) return (void)r.resolver.reject(std::string(kNoProgramMessage));
    r.resolver.resolve(nullptr);
  });
}

}  // namespace larkwell
