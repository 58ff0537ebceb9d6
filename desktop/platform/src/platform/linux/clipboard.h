#pragma once
// The X11 CLIPBOARD selection through GTK. Each read hands its request to the GTK main loop (the
// window thread) and waits there for the owner's answer, at most `timeout`; an owner that does not
// answer in time fails the read.

#include <chrono>

#include "platform/clipboard_targets.h"

namespace larkwell::platform::linux_desktop {

class GtkSelectionClipboard final : public TargetClipboard {
 public:
  explicit GtkSelectionClipboard(std::chrono::milliseconds timeout = std::chrono::seconds(5)) : timeout_(timeout) {}

 protected:
  ClipboardRead<std::vector<std::string>> targets() override;
  ClipboardRead<std::string> contents(const std::string& target, std::size_t max_bytes) override;

 private:
  std::chrono::milliseconds timeout_;
};

}  // namespace larkwell::platform::linux_desktop
