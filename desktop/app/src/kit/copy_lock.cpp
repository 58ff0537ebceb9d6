#include "kit/copy_lock.h"

#include <fcntl.h>
#include <sys/file.h>

#include <mutex>
#include <thread>

#include "kit/app_context.h"
#include "platform/paths.h"

namespace larkwell::selection {

namespace {

// The process's hold on the lock file: which thread has it, how often, through which descriptor.
struct Holder {
  std::mutex mutex;
  std::thread::id owner;
  int count = 0;
  UniqueFd fd;
};

Holder& holder() {
  static Holder h;
  return h;
}

}  // namespace

SelectionCopyGuard::~SelectionCopyGuard() {
  if (!held_) return;
  Holder& h = holder();
  std::lock_guard lock(h.mutex);
  if (--h.count == 0) {
    h.owner = {};
    h.fd.reset();  // closing the descriptor releases the lock
  }
}

Result<SelectionCopyGuard> acquire_selection_copy_lock(const std::filesystem::path& runtime_folder) {
  Holder& h = holder();
  std::lock_guard lock(h.mutex);
  if (h.count > 0) {
    if (h.owner != std::this_thread::get_id()) return fail("正在获取选中文字，请稍后再试");
    ++h.count;
    return SelectionCopyGuard();
  }
  const std::filesystem::path path = runtime_folder / kCopyLockName;
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return fail("选文复制暂不可用");
  UniqueFd file(fd);
  // A holder that died released its lock with its descriptors, as an abandoned mutex is released.
  if (::flock(file.get(), LOCK_EX | LOCK_NB) != 0) return fail("正在获取选中文字，请稍后再试");
  h.fd = std::move(file);
  h.owner = std::this_thread::get_id();
  h.count = 1;
  return SelectionCopyGuard();
}

Result<SelectionCopyGuard> acquire_selection_copy_mutex() {
  auto folder = platform::private_runtime_dir(std::string(kAppIdentifier));
  if (!folder) return fail("选文复制暂不可用");
  return acquire_selection_copy_lock(*folder);
}

}  // namespace larkwell::selection
