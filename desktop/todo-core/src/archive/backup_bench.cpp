// Figures of a large backup: the export of 10,000 tasks with 100 MB of attachments beside
// `zip -6` and `zip -1` of the same files (the archive's entries unpacked into a folder), the
// restore of that archive over the store's own data beside `zip -1` of that data plus `unzip -q`
// of the archive, the restore into a fresh data folder beside `unzip -q`, and the Markdown export
// beside the sqlite3 shell's Markdown of the same rows. Each side is run in turn with the other
// (A B A B) and the medians count.
//
//   backup_bench [tasks] [attachment MB] [KB per attachment] [markdown | restore]
//
// (default 10000, 100 and 100); with "markdown" only the Markdown figures are taken, with
// "restore" only the restore's.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <zlib.h>

#include "archive/reader.h"
#include "archive/record_dates.h"
#include "archive/restore.h"
#include "archive/writer.h"
#include "base/fs.h"
#include "base/log.h"
#include "local/storage.h"
#include "markdown/export.h"
#include "markdown/task_list.h"
#include "store/backup.h"
#include "store/create.h"
#include "store/list.h"

namespace larkwell {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::size_t kAttachmentBytes = 100 * 1024;
constexpr int kRounds = 5;
constexpr int kMarkdownRounds = 7;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Processor time (user and system) of this process, or of its ended children.
double cpu_seconds(int who) {
  rusage u{};
  ::getrusage(who, &u);
  auto secs = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
  };
  return secs(u.ru_utime) + secs(u.ru_stime);
}

double mb(std::uintmax_t bytes) { return static_cast<double>(bytes) / (1024.0 * 1024.0); }

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Runs a shell command; its wall time in seconds, or a negative figure when it failed.
double timed_command(const std::string& command) {
  auto start = Clock::now();
  if (std::system(command.c_str()) != 0) return -1;
  return seconds_since(start);
}

// Bytes as attachments are: blocks of noise (pictures, already compressed) between blocks of
// repeated text (documents), about half of each.
std::string attachment_bytes(std::mt19937_64& random, int index) {
  static const std::string text =
      "报价单 第二季度 交付日期 2026-03-02 数量 120 单价 35.50 合计 4260.00 备注：含运费，"
      "Quotation Q2 delivery 2026-03-02 quantity 120 unit price 35.50 total 4260.00 incl. freight. ";
  std::string out;
  out.reserve(kAttachmentBytes);
  bool noise = index % 2 == 0;
  while (out.size() < kAttachmentBytes) {
    const std::size_t block = std::min<std::size_t>(4096, kAttachmentBytes - out.size());
    if (noise) {
      for (std::size_t i = 0; i < block; i += 8) {
        const std::uint64_t word = random();
        out.append(reinterpret_cast<const char*>(&word), std::min<std::size_t>(8, block - i));
      }
    } else {
      for (std::size_t added = 0; added < block; added += text.size()) out.append(text, 0, block - added);
    }
    noise = !noise;
  }
  out.resize(kAttachmentBytes);
  return out;
}

TodoDraft draft(int i, std::vector<std::string> attachments) {
  TodoDraft d;
  d.customer_name = "客户 " + std::to_string(i % 50);
  d.title = "第 " + std::to_string(i) + " 件事：回电话确认报价和交付日期";
  d.note = "带上合同和上次的会议纪要，第 " + std::to_string(i % 7) + " 版";
  d.received_at = "2026-03-02T09:30:00.000+08:00";
  if (i % 3 == 0) d.due_at = "2026-03-09T18:00:00.000+08:00";
  d.attachment_paths = std::move(attachments);
  return d;
}

int fail(const char* what, const std::string& message) {
  log_error(std::string(what) + ": " + message);
  return 1;
}

// Fills a store with `task_count` tasks and about `attachment_mb` MB of attachments, one task in
// every (tasks / files) holding one; `random_seed` and `prefix` make the bytes and names of
// another store's.
Result<int> seed_store(OpenStorage& store, int task_count, int attachment_mb, std::uint64_t random_seed,
                       std::string_view prefix) {
  LARKWELL_TRY(AttachmentRoot attachments, require_attachment_root(store));
  const int file_count = std::max(1, attachment_mb * 1024 * 1024 / static_cast<int>(kAttachmentBytes));
  const int every = std::max(1, task_count / file_count);
  std::mt19937_64 random(random_seed);
  int stored_files = 0;
  for (int i = 0; i < task_count; i += static_cast<int>(kMaxDraftsPerSave)) {
    std::vector<TodoDraft> drafts;
    for (int k = i; k < std::min(task_count, i + static_cast<int>(kMaxDraftsPerSave)); ++k) {
      std::vector<std::string> ids;
      if (k % every == 0 && stored_files < file_count) {
        const bool picture = stored_files % 2 == 0;
        LARKWELL_TRY(std::string id,
                     save_named_attachment(attachments, attachment_bytes(random, stored_files),
                                           std::string(prefix) + (picture ? "截图-" : "报价单-") +
                                               std::to_string(stored_files) + (picture ? ".png" : ".txt")));
        ids.push_back(std::move(id));
        ++stored_files;
      }
      drafts.push_back(draft(k, std::move(ids)));
    }
    LARKWELL_TRY_STATUS(save_drafts(store.connection, drafts, store.attachment_root));
  }
  return stored_files;
}

// The Markdown export beside the sqlite3 shell's Markdown of the tasks it lists, in turn, and
// apart from it the export's three parts: the read of the live tasks, the rendering, and the
// file written and flushed to the disk (which the shell's output is not).
int markdown_figures(OpenStorage& store, const fs::path& root) {
  const fs::path db_file = root / "data" / "larkwell.sqlite";
  const fs::path target = root / "tasks.md";
  std::vector<double> markdowns, shells, reads, renders, flushes;
  auto dir = open_file(root, O_RDONLY | O_DIRECTORY);
  if (!dir) return fail("folder", dir.error().message);
  for (int round = 0; round < kMarkdownRounds; ++round) {
    auto start = Clock::now();
    Status written = export_markdown(store, target);
    markdowns.push_back(seconds_since(start));
    if (!written) return fail("markdown", written.message());
    fs::remove(target);
    const double took = timed_command(
        "sqlite3 -markdown -readonly '" + db_file.string() +
        "' \"SELECT status, title, customer_name, category, received_at, due_at, completed_at, note, "
        "attachment_paths, steps FROM todo_tasks WHERE deleted_at IS NULL ORDER BY updated_at DESC\" > '" +
        (root / "shell.md").string() + "'");
    if (took < 0) return fail("sqlite3", "markdown");
    shells.push_back(took);
    start = Clock::now();
    auto tasks = list_live_tasks(store.connection);
    reads.push_back(seconds_since(start));
    if (!tasks) return fail("live tasks", tasks.error().message);
    start = Clock::now();
    auto document = render_markdown(*tasks, "2026-03-02T09:30:00.000+08:00");
    renders.push_back(seconds_since(start));
    if (!document) return fail("render", document.error().message);
    start = Clock::now();
    auto temp = ScopedTempFile::create(dir->get(), ".tmp");
    if (!temp) return fail("temporary file", temp.error().message);
    if (Status w = write_all(temp->fd(), *document); !w) return fail("write", w.message());
    if (Status f = sync_file(temp->fd()); !f) return fail("flush", f.message());
    flushes.push_back(seconds_since(start));
  }
  std::printf(
      "Markdown export median %.3f s (live tasks read %.3f s, rendering %.3f s, the file written and flushed "
      "%.3f s); sqlite3 -markdown %.3f s; ratio %.2fx (goal <= 1.5)\n",
      median(markdowns), median(reads), median(renders), median(flushes), median(shells),
      median(markdowns) / median(shells));
  return 0;
}

// A restore over the data the store holds (the archive of that data restored into it again, so
// that every attachment is recognised and none written), beside its floors in turn: `zip -1` of the store's
// data unpacked (what the before-import copy writes) plus `unzip -q` of the archive (what reading the backup
// writes). The restore's parts apart: the reading and checking, and the import (the before-import copy, the
// attachments and the rows), beside an export of the same data alone, the before-import copy's
// work. Then the restore into a fresh data folder, whose before-import copy
// is of an empty store, beside `unzip -q` alone.
int restore_figures(OpenStorage& store, const fs::path& root, const fs::path& archive, int task_count,
                    int attachment_mb) {
  const fs::path plain = root / "plain-restore";
  fs::create_directories(plain);
  if (timed_command("cd '" + plain.string() + "' && unzip -q '" + archive.string() + "'") < 0)
    return fail("unzip", plain.string());
  std::vector<double> overs, exports, reads, imports, zips, unzips, floors, ratios;
  std::size_t records = 0;
  for (int round = 0; round < kRounds; ++round) {
    const fs::path exported = root / "export-alone.zip";
    auto start = Clock::now();
    auto alone = export_backup(store, exported);
    exports.push_back(seconds_since(start));
    if (!alone) return fail("export", alone.error().message);
    fs::remove(exported);
    start = Clock::now();
    auto staged = read_backup(archive, store.locations.data_directory);
    reads.push_back(seconds_since(start));
    if (!staged) return fail("read", staged.error().message);
    records = staged->records.size();
    start = Clock::now();
    auto restored = import_backup(store, std::move(*staged));
    imports.push_back(seconds_since(start));
    if (!restored) return fail("restore over the data", restored.error().message);
    overs.push_back(reads.back() + imports.back());
    fs::remove(*restored);

    const fs::path zipped = root / "zip1-restore.zip";
    const double zip1 =
        timed_command("cd '" + plain.string() + "' && zip -1 -q -r -X '" + zipped.string() + "' .");
    if (zip1 < 0) return fail("zip", zipped.string());
    fs::remove(zipped);
    const fs::path unzipped = root / ("unzipped-" + std::to_string(round));
    fs::create_directories(unzipped);
    const double unzip =
        timed_command("cd '" + unzipped.string() + "' && unzip -q '" + archive.string() + "'");
    if (unzip < 0) return fail("unzip", unzipped.string());
    fs::remove_all(unzipped);
    zips.push_back(zip1);
    unzips.push_back(unzip);
    floors.push_back(zip1 + unzip);
    ratios.push_back(overs.back() / floors.back());
  }
  fs::remove_all(plain);
  std::printf(
      "restore over the store's data, %zu tasks: median %.2f s (read and check %.2f s, import %.2f s; an "
      "export "
      "of the same data alone %.2f s); floor zip -1 %.2f s + unzip -q %.2f s = %.2f s; ratio median %.2fx "
      "(goal "
      "<= 1.5)\n",
      records, median(overs), median(reads), median(imports), median(exports), median(zips), median(unzips),
      median(floors), median(ratios));
  std::fflush(stdout);

  // The restore of another store's backup (as many tasks and attachments, other bytes and names)
  // over a store like this one, a fresh copy each round: every attachment of the archive is new
  // to the store and written, where restoring the store's own archive recognises each of them.
  // Beside zip -1 of the store's entries unpacked (the copy before the import) plus unzip -q of
  // the other archive (its reading), and the same again with the other archive's attachment
  // files copied once more (their storing).
  {
    const fs::path other_zip = root / "other.zip";
    const fs::path template_folder = root / "template";
    for (const auto& [folder, seed, prefix] : {std::tuple{root / "other-store", std::uint64_t{77}, "另一份-"},
                                               std::tuple{template_folder, std::uint64_t{20260302}, ""}}) {
      auto made = open_storage(folder, write_backup_zip);
      if (!made) return fail("open other", made.error().message);
      auto filled = seed_store(*made, task_count, attachment_mb, seed, prefix);
      if (!filled) return fail("seed other", filled.message());
      if (folder == root / "other-store") {
        auto written = export_backup(*made, other_zip);
        if (!written) return fail("export other", written.error().message);
      }
    }
    const fs::path template_plain = root / "template-plain";
    fs::create_directories(template_plain);
    {
      auto made = open_storage(template_folder, write_backup_zip);
      if (!made) return fail("open template", made.error().message);
      const fs::path template_zip = root / "template.zip";
      auto written = export_backup(*made, template_zip);
      if (!written) return fail("export template", written.error().message);
      if (timed_command("cd '" + template_plain.string() + "' && unzip -q '" + template_zip.string() + "'") <
          0)
        return fail("unzip", template_zip.string());
      fs::remove(template_zip);
    }
    std::vector<double> others, other_reads, other_imports, other_floors, other_ratios;
    for (int round = 0; round < kRounds; ++round) {
      const fs::path folder = root / "restoring";
      fs::remove_all(folder);
      fs::copy(template_folder, folder, fs::copy_options::recursive);
      auto opened = open_storage(folder, write_backup_zip);
      if (!opened) return fail("open copy", opened.error().message);
      auto start = Clock::now();
      auto staged = read_backup(other_zip, opened->locations.data_directory);
      other_reads.push_back(seconds_since(start));
      if (!staged) return fail("read other", staged.error().message);
      start = Clock::now();
      auto restored = import_backup(*opened, std::move(*staged));
      other_imports.push_back(seconds_since(start));
      if (!restored) return fail("restore other", restored.error().message);
      others.push_back(other_reads.back() + other_imports.back());
      const fs::path zipped = root / "zip1-other.zip";
      const double zip1 = timed_command("cd '" + template_plain.string() + "' && zip -1 -q -r -X '" +
                                        zipped.string() + "' .");
      fs::remove(zipped);
      const fs::path unzipped = root / "unzipped-other";
      fs::create_directories(unzipped);
      const double unzip = timed_command("cd '" + unzipped.string() + "' && unzip -q '" + other_zip.string() +
                                         "' && cp -r attachments '" + (root / "stored-other").string() + "'");
      fs::remove_all(unzipped);
      fs::remove_all(root / "stored-other");
      if (zip1 < 0 || unzip < 0) return fail("floor", "zip, unzip or cp");
      other_floors.push_back(zip1 + unzip);
      other_ratios.push_back(others.back() / other_floors.back());
    }
    fs::remove_all(root / "restoring");
    std::printf(
        "restore of other data over a store like it: median %.2f s (read and check %.2f s, import %.2f s), "
        "max "
        "%.2f s; floor zip -1 of the store's entries + unzip -q and a copy of its attachments %.2f s; ratio "
        "median %.2fx, max %.2fx (goal <= 1.5)\n",
        median(others), median(other_reads), median(other_imports),
        *std::max_element(others.begin(), others.end()), median(other_floors), median(other_ratios),
        *std::max_element(other_ratios.begin(), other_ratios.end()));
    std::fflush(stdout);
  }

  std::vector<double> fresh_reads, fresh_stores, freshes, fresh_unzips;
  for (int round = 0; round < kRounds; ++round) {
    const fs::path folder = root / ("restored-" + std::to_string(round));
    auto fresh = open_storage(folder, write_backup_zip);
    if (!fresh) return fail("open fresh", fresh.error().message);
    auto start = Clock::now();
    auto staged = read_backup(archive, fresh->locations.data_directory);
    fresh_reads.push_back(seconds_since(start));
    if (!staged) return fail("read", staged.error().message);
    start = Clock::now();
    auto restored = import_backup(*fresh, std::move(*staged));
    fresh_stores.push_back(seconds_since(start));
    if (!restored) return fail("restore", restored.error().message);
    freshes.push_back(fresh_reads.back() + fresh_stores.back());
    const fs::path unzipped = root / ("unzipped-" + std::to_string(round));
    fs::create_directories(unzipped);
    const double took =
        timed_command("cd '" + unzipped.string() + "' && unzip -q '" + archive.string() + "'");
    if (took < 0) return fail("unzip", unzipped.string());
    fresh_unzips.push_back(took);
    fs::remove_all(unzipped);
    fs::remove_all(folder);
  }
  std::printf(
      "restore into a fresh data folder: read and check median %.2f s, store %.2f s, total %.2f s; unzip -q "
      "%.2f s; "
      "ratio %.2fx\n",
      median(fresh_reads), median(fresh_stores), median(freshes), median(fresh_unzips),
      median(freshes) / median(fresh_unzips));
  return 0;
}

enum class Only { everything, markdown, restore };

int run(int task_count, int attachment_mb, Only only) {
  auto root_made = TempDir::create("larkwell-backup-bench-");
  if (!root_made) return fail("temporary folder", root_made.error().message);
  const fs::path root = root_made->path();

  auto opened = open_storage(root / "data", write_backup_zip);
  if (!opened) return fail("open", opened.error().message);
  OpenStorage& store = *opened;
  auto attachments = require_attachment_root(store);
  if (!attachments) return fail("attachments", attachments.error().message);
  auto seed_start = Clock::now();
  auto seeded = seed_store(store, task_count, attachment_mb, 20260302, "");
  if (!seeded) return fail("seed", seeded.message());
  const int stored_files = *seeded;
  std::printf("seeded %d tasks and %d attachments of %zu KB (%.1f MB) in %.1f s\n", task_count, stored_files,
              kAttachmentBytes / 1024, mb(static_cast<std::uintmax_t>(stored_files) * kAttachmentBytes),
              seconds_since(seed_start));
  if (only == Only::markdown) return markdown_figures(store, root);

  // The export, a first time to warm the page cache and to have the archive.
  const fs::path archive = root / "export.zip";
  {
    auto start = Clock::now();
    auto written = export_backup(store, archive);
    if (!written) return fail("export", written.error().message);
    std::printf("first export: %.2f s\n", seconds_since(start));
  }
  const std::uintmax_t archive_size = fs::file_size(archive);

  // Where the export's time goes: the rows with their dates, the attachment files read, and the
  // same bytes deflated at level 6 by zlib alone.
  {
    auto start = Clock::now();
    auto listed = list_tasks_for_backup(store.connection);
    if (!listed) return fail("list", listed.error().message);
    for (BackupRecord& r : *listed) {
      auto n = normalize_backup_record_dates(std::move(r));
      if (!n) return fail("dates", n.error().message);
    }
    const double rows = seconds_since(start);
    start = Clock::now();
    auto files = list_attachment_files(*attachments);
    if (!files) return fail("files", files.error().message);
    std::vector<std::string> contents;
    for (const AttachmentFileEntry& f : skip_names_file(std::move(*files))) {
      auto bytes = read_listed_attachment(f);
      if (!bytes) return fail("read", bytes.error().message);
      contents.push_back(std::move(*bytes));
    }
    const double read = seconds_since(start);
    start = Clock::now();
    for (const std::string& c : contents) {
      uLongf size = compressBound(c.size());
      std::string out(size, '\0');
      compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(c.data()),
                c.size(), 6);
    }
    std::printf("rows and dates %.2f s, attachments read %.2f s, deflate alone %.2f s\n", rows, read,
                seconds_since(start));
  }

  if (only == Only::restore) return restore_figures(store, root, archive, task_count, attachment_mb);

  // The export beside zip -6 and zip -1 of the same entries, unpacked beside.
  const fs::path plain = root / "plain";
  fs::create_directories(plain);
  const std::string unpack = "cd '" + plain.string() + "' && unzip -q '" + archive.string() + "'";
  if (std::system(unpack.c_str()) != 0) return fail("unzip", unpack);
  std::vector<double> exports, export_cpus, zip6, zip1;
  std::uintmax_t zip6_size = 0, zip1_size = 0;
  for (int round = 0; round < kRounds; ++round) {
    const fs::path target = root / ("export-" + std::to_string(round) + ".zip");
    const double cpu_start = cpu_seconds(RUSAGE_SELF);
    auto start = Clock::now();
    auto written = export_backup(store, target);
    exports.push_back(seconds_since(start));
    export_cpus.push_back(cpu_seconds(RUSAGE_SELF) - cpu_start);
    if (!written) return fail("export", written.error().message);
    fs::remove(target);
    for (int level : {6, 1}) {
      const fs::path zipped = root / ("zip" + std::to_string(level) + ".zip");
      const double took = timed_command("cd '" + plain.string() + "' && zip -" + std::to_string(level) +
                                        " -q -r -X '" + zipped.string() + "' .");
      if (took < 0) return fail("zip", zipped.string());
      (level == 6 ? zip6 : zip1).push_back(took);
      (level == 6 ? zip6_size : zip1_size) = fs::file_size(zipped);
      fs::remove(zipped);
    }
  }
  std::printf(
      "export median %.2f s (processor %.2f s), %.1f MB; zip -6 %.2f s, %.1f MB; zip -1 %.2f s, %.1f MB; "
      "ratio %.2fx to zip -6, %.2fx to zip -1\n",
      median(exports), median(export_cpus), mb(archive_size), median(zip6), mb(zip6_size), median(zip1),
      mb(zip1_size), median(exports) / median(zip6), median(exports) / median(zip1));

  if (int failed = restore_figures(store, root, archive, task_count, attachment_mb); failed != 0)
    return failed;
  return markdown_figures(store, root);
}

}  // namespace
}  // namespace larkwell

int main(int argc, char** argv) {
  const int tasks = argc > 1 ? std::atoi(argv[1]) : 10000;
  const int attachment_mb = argc > 2 ? std::atoi(argv[2]) : 100;
  const int attachment_kb = argc > 3 ? std::atoi(argv[3]) : 100;
  const std::string_view mode = argc > 4 ? argv[4] : "";
  const bool known = mode.empty() || mode == "markdown" || mode == "restore";
  if (tasks <= 0 || attachment_mb < 0 || attachment_kb <= 0 || !known) {
    larkwell::log_error(
        "usage: backup_bench [tasks] [attachment MB] [KB per attachment] [markdown | restore]");
    return 2;
  }
  larkwell::kAttachmentBytes = static_cast<std::size_t>(attachment_kb) * 1024;
  using larkwell::Only;
  return larkwell::run(tasks, attachment_mb,
                       mode == "markdown"  ? Only::markdown
                       : mode == "restore" ? Only::restore
                                           : Only::everything);
}
