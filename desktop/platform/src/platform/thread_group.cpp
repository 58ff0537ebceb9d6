#include "platform/thread_group.h"

#include <string>
#include <system_error>

namespace larkwell::platform {

Status ThreadGroup::spawn(std::function<void(std::stop_token)> body) {
  std::lock_guard lock(mutex_);
  if (stopped_) return fail("the application is ending");
  std::erase_if(members_, [](Member& m) {
    if (!m.ended->load()) return false;
    m.thread.join();  // its body has returned: this waits only for the thread's own end
    return true;
  });
  auto ended = std::make_shared<std::atomic<bool>>(false);
  try {
    members_.push_back({std::jthread([body = std::move(body), ended](std::stop_token stop) {
                          body(std::move(stop));
                          ended->store(true);
                        }),
                        ended});
  } catch (const std::system_error& e) {
    return fail(std::string("failed to spawn thread: ") + e.what());
  }
  return {};
}

void ThreadGroup::stop() {
  std::vector<Member> members;
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    members.swap(members_);
  }
  for (Member& m : members) m.thread.request_stop();
  for (Member& m : members) {
    if (!m.thread.joinable()) continue;
    if (m.thread.get_id() == std::this_thread::get_id())
      m.thread.detach();
    else
      m.thread.join();
  }
}

}  // namespace larkwell::platform
