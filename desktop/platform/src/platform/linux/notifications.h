#pragma once
// Notifications with buttons through the freedesktop notification service on the session bus.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/services.h"

namespace larkwell::platform::linux_desktop {

class GioLoopThread;

class DbusNotifications final : public Notifications {
 public:
  // `bus_address` empty: the session bus of the environment. The bus is reached on the first
  // notification, so a program without a bus starts and only its notifications fail.
  explicit DbusNotifications(std::string app_name, std::string bus_address = {});
  ~DbusNotifications() override;
  DbusNotifications(const DbusNotifications&) = delete;
  DbusNotifications& operator=(const DbusNotifications&) = delete;

  Result<std::uint32_t> show(const Notification& notification,
                             std::function<void(const std::string& action)> on_action) override;
  Status close(std::uint32_t id) override;

 private:
  struct Bus;
  Status ensure_connected();

  std::string app_name_;
  std::string bus_address_;
  std::mutex mutex_;  // guards bus_ and its table of notifications on screen
  std::unique_ptr<Bus> bus_;
};

}  // namespace larkwell::platform::linux_desktop
