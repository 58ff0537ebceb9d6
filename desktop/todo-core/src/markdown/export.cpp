#include "markdown/export.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "base/fs.h"
#include "base/time.h"
#include "markdown/task_list.h"
#include "store/list.h"

namespace larkwell {

namespace fs = std::filesystem;

Status export_markdown(OpenStorage& store, const fs::path& target) {
  struct stat st {};
  if (::stat(target.c_str(), &st) == 0) return fail(std::string(kMarkdownTargetExistsMessage));
  const fs::path parent = target.parent_path();
  if (parent.empty() || !target.has_filename() || ::stat(parent.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    return fail("导出目录不可用");
  LARKWELL_TRY(std::vector<TodoTask> tasks, list_live_tasks(store.connection));
  LARKWELL_TRY(std::string document, render_markdown(tasks, local_now_timestamp()));

  auto dir = open_file(parent, O_RDONLY | O_DIRECTORY);
  if (!dir) return fail("导出目录不可用");
  auto temp = ScopedTempFile::create(dir->get(), ".tmp");
  if (!temp) return fail("无法创建 Markdown 文件：" + temp.message());
  if (Status written = write_all(temp->fd(), document); !written)
    return fail("Markdown 尚未写入磁盘：" + written.message());
  if (Status synced = sync_file(temp->fd()); !synced)
    return fail("Markdown 尚未写入磁盘：" + synced.message());
  if (Status moved = temp->move_to(target.filename()); !moved) {
    if (moved.error().os_errno == EEXIST) return fail(std::string(kMarkdownTargetExistsMessage));
    return fail("Markdown 导出未完成：" + moved.message());
  }
  (void)sync_directory(parent);  // the file is complete and flushed; only its name may wait
  return {};
}

}  // namespace larkwell
