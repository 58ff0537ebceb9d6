#pragma once
// The X11 CLIPBOARD selection through GTK. Each read hands its request to the thread that runs GTK
// (the window thread) and waits there for the owner's answer, at most `timeout`; an owner that does
// not answer in time fails the read, and so does a read that cannot be handed over.

#include <atomic>
#include <chrono>
#include <memory>

#include "platform/clipboard_targets.h"
#include "platform/linux/gio_loop.h"

namespace larkwell::platform::linux_desktop {

class GtkSelectionClipboard final : public TargetClipboard {
 public:
  explicit GtkSelectionClipboard(std::chrono::milliseconds timeout = std::chrono::seconds(5),
                                 GtkThread gtk_thread = default_gtk_thread())
      : timeout_(timeout), gtk_thread_(std::move(gtk_thread)) {}
  Status write_text(const std::string& text) override;
  Status write_formats(std::vector<ClipboardFormat> formats) override;
  std::uint64_t change_count() override;
  pid_t owner_process() override;

 protected:
  ClipboardRead<std::vector<std::string>> targets() override;
  ClipboardRead<std::string> contents(const std::string& target, std::size_t max_bytes) override;

 private:
  std::chrono::milliseconds timeout_;
  GtkThread gtk_thread_;
  // Owner changes seen on the window thread since the first change_count().
  std::shared_ptr<std::atomic<std::uint64_t>> changes_ = std::make_shared<std::atomic<std::uint64_t>>(0);
  std::atomic<bool> counting_{false};
};

}  // namespace larkwell::platform::linux_desktop
