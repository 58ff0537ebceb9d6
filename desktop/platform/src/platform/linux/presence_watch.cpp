#include "platform/linux/presence_watch.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include "platform/linux/x11_headers.h"

#include <cerrno>
#include <cstring>

#include "platform/linux/x_error_trap.h"

namespace larkwell::platform::linux_desktop {
namespace {

using Clock = std::chrono::steady_clock;

std::int64_t value_of(const XSyncValue& v) {
  return (static_cast<std::int64_t>(XSyncValueHigh32(v)) << 32) | XSyncValueLow32(v);
}

XSyncValue sync_value(std::int64_t v) {
  XSyncValue value;
  XSyncIntsToValue(&value, static_cast<unsigned>(v & 0xffffffff), static_cast<int>(v >> 32));
  return value;
}

// On a connection of its own: XInput2 raw motion and buttons on the root window for the pointer,
// the SYNC extension's IDLETIME counter (the server's time since the last input) with an alarm for
// each way it can cross the threshold, and the screen saver extension's notices. Nothing is asked
// of the server while no event comes.
class X11PresenceWatch final : public PresenceWatch {
 public:
  X11PresenceWatch() : stop_fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
  ~X11PresenceWatch() override {
    if (display_) {
      if (alarm_ != None) XSyncDestroyAlarm(display_, alarm_);
      XCloseDisplay(display_);
    }
    if (stop_fd_ >= 0) ::close(stop_fd_);
  }

  Status install(const PresenceOptions& options) override {
    options_ = options;
    if (stop_fd_ < 0) return fail_errno("cannot make the stop descriptor", errno);
    display_ = XOpenDisplay(nullptr);
    if (!display_) return fail("cannot open the X display");
    const ::Window root = DefaultRootWindow(display_);

    int event = 0, error = 0;
    if (!XQueryExtension(display_, "XInputExtension", &xi_opcode_, &event, &error))
      return fail("the X server has no XInput extension");
    int major = 2, minor = 2;
    if (XIQueryVersion(display_, &major, &minor) != Success || major < 2)
      return fail("the X server has no XInput 2");
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    for (int type : {XI_RawMotion, XI_RawButtonPress, XI_RawButtonRelease}) XISetMask(bits, type);
    XIEventMask mask{XIAllMasterDevices, static_cast<int>(sizeof bits), bits};
    if (XISelectEvents(display_, root, &mask, 1) != Success) return fail("cannot watch the pointer");

    if (!XSyncQueryExtension(display_, &sync_event_, &error) || !XSyncInitialize(display_, &major, &minor))
      return fail("the X server has no SYNC extension");
    int count = 0;
    XSyncSystemCounter* counters = XSyncListSystemCounters(display_, &count);
    for (int i = 0; i < count; ++i) {
      if (counters[i].name && std::strcmp(counters[i].name, "IDLETIME") == 0)
        idle_counter_ = counters[i].counter;
    }
    if (counters) XSyncFreeSystemCounterList(counters);
    if (idle_counter_ == None) return fail("the X server keeps no idle time");

    // Without the screen saver extension the saver counts as off.
    if (XScreenSaverQueryExtension(display_, &saver_event_, &error)) {
      XScreenSaverSelectInput(display_, root, ScreenSaverNotifyMask);
      if (XScreenSaverInfo* info = XScreenSaverAllocInfo()) {
        if (XScreenSaverQueryInfo(display_, root, info)) state_.screen_saver = info->state == ScreenSaverOn;
        XFree(info);
      }
    } else {
      saver_event_ = -1;
    }

    XErrorTrap trap(display_);
    XSyncValue idle;
    if (!XSyncQueryCounter(display_, idle_counter_, &idle)) return fail("cannot read the idle time");
    state_.away = value_of(idle) >= options_.away_after.count();
    arm_alarm();
    if (trap.first_error() != 0) return fail("cannot set an alarm on the idle time");
    return {};
  }

  void run(const std::function<void()>& pointer,
           const std::function<void(const Presence&)>& presence) override {
    if (!display_) return;
    presence(state_);
    const int x_fd = ConnectionNumber(display_);
    Clock::time_point reported{};
    bool moved = false;
    for (;;) {
      const Presence before = state_;
      while (XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        if (handle(event)) moved = true;
      }
      if (!(state_ == before)) presence(state_);
      const auto now = Clock::now();
      const auto next_report = reported + options_.pointer_interval;
      if ((moved || buttons_ > 0) && now >= next_report) {
        moved = false;
        reported = now;
        pointer();
      }
      // Between two reports the connection is left unread: the pointer's events wait in it and
      // are taken all at once.
      int timeout = -1;
      if (moved || buttons_ > 0) {
        const auto wait =
            std::chrono::ceil<std::chrono::milliseconds>(reported + options_.pointer_interval - Clock::now());
        timeout = static_cast<int>(std::max<std::int64_t>(0, wait.count()));
      }
      const bool quiet = moved || (buttons_ > 0 && timeout > 0);
      pollfd fds[2] = {{stop_fd_, POLLIN, 0}, {x_fd, POLLIN, 0}};
      if (::poll(fds, quiet ? 1 : 2, timeout) < 0 && errno != EINTR) return;
      if (fds[0].revents != 0) return;
      if (!quiet && (fds[1].revents & (POLLERR | POLLHUP))) return;
    }
  }

  void stop() override {
    std::uint64_t one = 1;
    (void)!::write(stop_fd_, &one, sizeof one);
  }

 private:
  // Sets the alarm for the next crossing: the idle time reaching the threshold while the person is
  // here, or falling back below it (input came) while they are away.
  void arm_alarm() {
    XSyncAlarmAttributes attributes{};
    attributes.trigger.counter = idle_counter_;
    attributes.trigger.value_type = XSyncAbsolute;
    const std::int64_t threshold = options_.away_after.count();
    attributes.trigger.wait_value = sync_value(state_.away ? threshold - 1 : threshold);
    attributes.trigger.test_type = state_.away ? XSyncNegativeComparison : XSyncPositiveComparison;
    attributes.delta = sync_value(0);
    attributes.events = True;
    const unsigned long changes =
        XSyncCACounter | XSyncCAValueType | XSyncCAValue | XSyncCATestType | XSyncCADelta | XSyncCAEvents;
    if (alarm_ == None)
      alarm_ = XSyncCreateAlarm(display_, changes, &attributes);
    else
      XSyncChangeAlarm(display_, alarm_, changes, &attributes);
    XFlush(display_);
  }

  // Whether the event is the pointer's.
  bool handle(XEvent& event) {
    if (event.type == GenericEvent && event.xcookie.extension == xi_opcode_) {
      XGenericEventCookie* cookie = &event.xcookie;
      if (!XGetEventData(display_, cookie)) return true;
      const auto* raw = static_cast<const XIRawEvent*>(cookie->data);
      // Buttons 4 to 7 are the wheel's steps: they are never held.
      const bool held_button = raw->detail >= 1 && raw->detail <= 3;
      if (cookie->evtype == XI_RawButtonPress && held_button) ++buttons_;
      if (cookie->evtype == XI_RawButtonRelease && held_button && buttons_ > 0) --buttons_;
      XFreeEventData(display_, cookie);
      return true;
    }
    if (event.type == sync_event_ + XSyncAlarmNotify) {
      const auto& notice = reinterpret_cast<const XSyncAlarmNotifyEvent&>(event);
      if (notice.alarm != alarm_) return false;
      // The alarm says which way the counter crossed; the state to watch next follows from it.
      state_.away = value_of(notice.counter_value) >= options_.away_after.count();
      arm_alarm();
      return false;
    }
    if (saver_event_ >= 0 && event.type == saver_event_ + ScreenSaverNotify) {
      const auto& notice = reinterpret_cast<const XScreenSaverNotifyEvent&>(event);
      state_.screen_saver = notice.state == ScreenSaverOn;
    }
    return false;
  }

  int stop_fd_;
  PresenceOptions options_;
  Display* display_ = nullptr;
  int xi_opcode_ = 0;
  int sync_event_ = 0;
  int saver_event_ = -1;
  XSyncCounter idle_counter_ = None;
  XSyncAlarm alarm_ = None;
  Presence state_;
  int buttons_ = 0;  // primary, middle and secondary buttons held, over every device
};

}  // namespace

std::unique_ptr<PresenceWatch> make_x11_presence_watch() { return std::make_unique<X11PresenceWatch>(); }

}  // namespace larkwell::platform::linux_desktop
