#pragma once
// The tray icon as a StatusNotifierItem on the session bus, the protocol that panels and
// AppIndicator hosts speak. A primary click (Activate) arrives as a left release and a secondary
// click (ContextMenu) as a right release, each with the pointer's screen position, so that the
// program draws its own menu. Most hosts never ask for that: they draw the item's menu themselves
// from `com.canonical.dbusmenu` (libdbusmenu-glib), whose chosen line arrives as a menu_item event.

#include <memory>
#include <mutex>
#include <string>

#include "platform/services.h"

namespace larkwell::platform::linux_desktop {

class StatusNotifierTray final : public Tray {
 public:
  // On the session bus of the environment (DBUS_SESSION_BUS_ADDRESS), whose one connection the
  // menu library shares: the menu must be served under the item's own bus name. `display_name` is
  // the X display asked for the pointer when a panel gives no position.
  explicit StatusNotifierTray(std::string id, std::string display_name = {});
  ~StatusNotifierTray() override;
  StatusNotifierTray(const StatusNotifierTray&) = delete;
  StatusNotifierTray& operator=(const StatusNotifierTray&) = delete;

  // Exports the item and registers it with the panel's watcher, now or when one appears later; fails
  // only when the session bus cannot be reached.
  Status create(TrayConfig config) override;
  Status set_tooltip(const std::string& tooltip) override;
  Status set_menu(std::vector<TrayMenuItem> menu) override;
  Status remove() override;

  // The item's bus name while it exists, e.g. "org.kde.StatusNotifierItem-4242-1".
  std::string bus_name() const;

 private:
  struct Item;
  std::string id_;
  std::string display_name_;
  mutable std::mutex mutex_;
  std::shared_ptr<Item> item_;
};

}  // namespace larkwell::platform::linux_desktop
