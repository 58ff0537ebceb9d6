// Figures of backups and restores as a person makes them: through the commands of the headless
// host over one kept connection, the save and open dialogs answered by the host, each beside its
// floors measured in turn with it (A B A B), so that both see the same load:
//
// - the export of a store of rows (1,000 and 10,000 tasks, no attachments) beside the sqlite3
//   shell's JSON of the same rows plus `zip -6` of the archive's entries, and beside the disk's
//   flush of a file of the archive's size (the export flushes its archive, the floor does not);
// - the restore of a backup of other rows over such a store (the choice and the import) beside
//   `unzip -q` of the archive plus the same rows written by bare SQLite in one transaction, and
//   beside `zip -1` of the store's entries (what the copy before the import writes) plus
//   `unzip -q`;
// - the restore of 10,000 tasks with 100 attachments of 1 MiB over the same data, beside `zip -1`
//   of the store's entries plus `unzip -q`;
// - the restore of a backup of other data (10,000 other tasks with 100 other attachments of
//   1 MiB) over a store of 10,000 tasks, a fresh program each round, beside `zip -1` of the
//   store's entries, `unzip -q` of the archive and its rows written by bare SQLite in one
//   transaction.
//
//   backup_commands_bench [rows | attachments] [rounds]
//
// Prints the figures with their medians, tails and maxima; asserts nothing.
#include <fcntl.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "archive/writer.h"
#include "base/log.h"
#include "bench_support/figures.h"
#include "bench_support/page_caller.h"
#include "bench_support/private_home.h"
#include "kit/app_context.h"
#include "kit/commands.h"
#include "local/storage.h"
#include "platform/headless/in_process.h"
#include "shell/program.h"
#include "store/create.h"

namespace larkwell {
namespace {

namespace fs = std::filesystem;
using bench::PageCaller;
using Clock = std::chrono::steady_clock;
using platform::Json;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }

// Runs a shell command; its wall time in milliseconds, or a negative figure when it failed.
double timed_command(const std::string& command) {
  auto start = Clock::now();
  if (std::system(command.c_str()) != 0) return -1;
  return ms_since(start);
}

// The floors' archive steps, timed: `zip -1` of a folder's entries (the archive removed after) and
// `unzip -q` of an archive into a fresh folder (removed after).
double timed_zip1(const fs::path& entries, const fs::path& work) {
  const fs::path zipped = work / "zip1.zip";
  const double ms = timed_command("cd " + quoted(entries) + " && zip -1 -q -r -X " + quoted(zipped) + " .");
  fs::remove(zipped);
  return ms;
}

double timed_unzip(const fs::path& archive, const fs::path& work) {
  const fs::path unzipped = work / "unzipped";
  const double ms = timed_command("mkdir -p " + quoted(unzipped) + " && cd " + quoted(unzipped) +
                                  " && unzip -q " + quoted(archive));
  fs::remove_all(unzipped);
  return ms;
}

// A new file of `bytes` bytes written in `folder`, flushed to the disk with the folder, as the
// export flushes its archive; its milliseconds (the file removed after), or a negative figure.
double timed_flush(const fs::path& folder, std::uintmax_t bytes) {
  const fs::path file = folder / "flush-probe";
  const std::string block(64 * 1024, 'x');
  auto start = Clock::now();
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
  if (fd < 0) return -1;
  bool ok = true;
  for (std::uintmax_t left = bytes; ok && left > 0;) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uintmax_t>(left, block.size()));
    ok = ::write(fd, block.data(), n) == static_cast<ssize_t>(n);
    left -= n;
  }
  ok = ok && ::fdatasync(fd) == 0;
  ::close(fd);
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
  ok = ok && dir >= 0 && ::fsync(dir) == 0;
  if (dir >= 0) ::close(dir);
  const double ms = ms_since(start);
  fs::remove(file);
  return ok ? ms : -1;
}

int fail(const char* what, const std::string& message) {
  log_error(std::string(what) + ": " + message);
  return 1;
}

// Bytes as attachments are: blocks of noise (pictures, already compressed) between blocks of
// repeated text (documents), about half of each.
std::string attachment_bytes(std::mt19937_64& random, std::size_t size) {
  static const std::string text =
      "报价单 第二季度 交付日期 2026-03-02 数量 120 单价 35.50 合计 4260.00 备注：含运费，"
      "Quotation Q2 delivery 2026-03-02 quantity 120 unit price 35.50 total 4260.00 incl. freight. ";
  std::string out;
  out.reserve(size);
  bool noise = random() % 2 == 0;
  while (out.size() < size) {
    const std::size_t block = std::min<std::size_t>(4096, size - out.size());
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
  out.resize(size);
  return out;
}

// A task as a person keeps them: every third with a due date, every seventh with a reminder,
// every fourth with a checklist, every fifth in a category. `kind` tells two stores apart.
TodoDraft draft(int i, std::string_view kind, std::vector<std::string> attachments) {
  TodoDraft d;
  d.customer_name = "客户 " + std::to_string(i % 50);
  d.title = std::string(kind) + " 第 " + std::to_string(i) + " 件事：回电话确认报价和交付日期";
  d.note = "带上合同和上次的会议纪要，第 " + std::to_string(i % 7) + " 版";
  d.received_at = "2026-03-02T09:30:00.000+08:00";
  if (i % 3 == 0) d.due_at = "2026-03-09T18:00:00.000+08:00";
  if (i % 7 == 0) d.reminder_at = "2030-03-09T09:00:00.000+08:00";
  if (i % 4 == 0)
    d.steps = std::vector<TodoStep>{{"s1", "准备报价单", false}, {"s2", "寄出样品", i % 8 == 0}};
  if (i % 5 == 0) d.category = "报价";
  d.attachment_paths = std::move(attachments);
  return d;
}

// Fills a store with `count` tasks, `files` of them with one attachment of `file_bytes` each.
Status seed(OpenStorage& store, int count, std::string_view kind, int files, std::size_t file_bytes,
            std::uint64_t random_seed) {
  std::mt19937_64 random(random_seed);
  LARKWELL_TRY(AttachmentRoot root, require_attachment_root(store));
  const int every = files > 0 ? std::max(1, count / files) : 0;
  int stored_files = 0;
  for (int i = 0; i < count; i += static_cast<int>(kMaxDraftsPerSave)) {
    std::vector<TodoDraft> drafts;
    for (int k = i; k < std::min(count, i + static_cast<int>(kMaxDraftsPerSave)); ++k) {
      std::vector<std::string> ids;
      if (every > 0 && k % every == 0 && stored_files < files) {
        LARKWELL_TRY(std::string id,
                     save_named_attachment(root, attachment_bytes(random, file_bytes),
                                           std::string(kind) + "-报价单-" + std::to_string(stored_files) +
                                               (stored_files % 2 == 0 ? ".png" : ".txt")));
        ids.push_back(std::move(id));
        ++stored_files;
      }
      drafts.push_back(draft(k, kind, std::move(ids)));
    }
    LARKWELL_TRY_STATUS(save_drafts(store.connection, drafts, store.attachment_root));
  }
  return {};
}

// A store of its own in `folder` with its backup at `archive`.
Status make_other_backup(const fs::path& folder, const fs::path& archive, int count, std::string_view kind,
                         int files, std::size_t file_bytes, std::uint64_t random_seed) {
  LARKWELL_TRY(OpenStorage store, open_storage(folder, write_backup_zip));
  LARKWELL_TRY_STATUS(seed(store, count, kind, files, file_bytes, random_seed));
  LARKWELL_TRY(BackupExportCounts counts, export_backup(store, archive));
  (void)counts;
  return {};
}

// The task rows of a database file as bare SQLite writes them again: the schema, and every row's
// values, kept in memory so that only the writing is timed.
class BareRows {
 public:
  static std::optional<BareRows> read(const fs::path& db_file) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(db_file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
      sqlite3_close(db);
      return std::nullopt;
    }
    BareRows rows;
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT sql FROM sqlite_master WHERE sql IS NOT NULL AND name NOT LIKE 'sqlite_%' "
                       "ORDER BY type = 'table' DESC, rowid",
                       -1, &st, nullptr);
    while (sqlite3_step(st) == SQLITE_ROW)
      rows.schema_.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    sqlite3_finalize(st);
    sqlite3_prepare_v2(db, "SELECT * FROM todo_tasks", -1, &st, nullptr);
    rows.columns_ = sqlite3_column_count(st);
    while (sqlite3_step(st) == SQLITE_ROW) {
      for (int c = 0; c < rows.columns_; ++c)
        rows.values_.emplace_back(sqlite3_value_dup(sqlite3_column_value(st, c)));
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    return rows;
  }

  std::size_t count() const {
    return columns_ == 0 ? 0 : values_.size() / static_cast<std::size_t>(columns_);
  }

  // A new file with the schema (not timed), then every row in one transaction with the store's
  // connection settings; the milliseconds of the transaction, or a negative figure.
  double write(const fs::path& db_file) const {
    std::error_code ec;
    for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(db_file.string() + suffix, ec);
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(db_file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
        SQLITE_OK)
      return -1;
    bool ok = sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; PRAGMA foreign_keys=ON;",
                           nullptr, nullptr, nullptr) == SQLITE_OK;
    for (const std::string& sql : schema_)
      ok = ok && sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    std::string insert = "INSERT INTO todo_tasks VALUES (";
    for (int c = 0; c < columns_; ++c) insert += c == 0 ? "?" : ",?";
    insert += ")";
    auto start = Clock::now();
    ok = ok && sqlite3_exec(db, "BEGIN DEFERRED", nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_stmt* st = nullptr;
    ok = ok && sqlite3_prepare_v2(db, insert.c_str(), -1, &st, nullptr) == SQLITE_OK;
    for (std::size_t row = 0; ok && row < count(); ++row) {
      for (int c = 0; c < columns_; ++c)
        sqlite3_bind_value(
            st, c + 1, values_[row * static_cast<std::size_t>(columns_) + static_cast<std::size_t>(c)].get());
      ok = sqlite3_step(st) == SQLITE_DONE && sqlite3_reset(st) == SQLITE_OK;
    }
    sqlite3_finalize(st);
    ok = ok && sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
    const double took = ms_since(start);
    sqlite3_close(db);
    return ok ? took : -1;
  }

 private:
  struct FreeValue {
    void operator()(sqlite3_value* v) const { sqlite3_value_free(v); }
  };
  std::vector<std::string> schema_;
  int columns_ = 0;
  std::vector<std::unique_ptr<sqlite3_value, FreeValue>> values_;
};

// The program over its own home; the data folder may be filled before it starts.
struct Running {
  Running()
      : app(std::make_unique<platform::InProcessApp>(
            build_app_spec(build_app_context(), {"/opt/larkwell/larkwell-desktop"}),
            platform::InProcessApp::quiet())) {}
  std::unique_ptr<platform::InProcessApp> app;
  std::optional<PageCaller> page;
  bool start() {
    if (!app->build_result().ok()) {
      log_error("set-up failed: " + app->build_result().message());
      return false;
    }
    page.emplace(app->app().port(), app->app().token());
    return true;
  }
};

// One export through the command into `target`; its milliseconds, or a negative figure.
double export_through_commands(Running& r, const fs::path& target) {
  r.app->app().recorded_dialogs().queue_path(target);
  auto start = Clock::now();
  auto answer = r.page->invoke("larkwell_export_backup");
  const double took = ms_since(start);
  if (!answer || answer->status != 200) {
    log_error("export failed: " + (answer ? answer->body : std::string("no answer")));
    return -1;
  }
  return took;
}

struct RestoreTimes {
  double choose = 0, import = 0;
  double total() const { return choose + import; }
};

// One restore through the commands: the choice of the archive (read and checked) and the import
// by its token; the copy the import saved first is removed afterwards, untimed.
std::optional<RestoreTimes> restore_through_commands(Running& r, const fs::path& archive,
                                                     const fs::path& backups) {
  r.app->app().recorded_dialogs().queue_path(archive);
  RestoreTimes t;
  auto start = Clock::now();
  auto preview = r.page->invoke("larkwell_choose_backup_import");
  t.choose = ms_since(start);
  if (!preview || preview->status != 200) {
    log_error("choice failed: " + (preview ? preview->body : std::string("no answer")));
    return std::nullopt;
  }
  const std::string token = Json::parse(preview->body).at("token").get<std::string>();
  start = Clock::now();
  auto restored = r.page->invoke("larkwell_import_backup", {{"token", token}});
  t.import = ms_since(start);
  if (!restored || restored->status != 200) {
    log_error("import failed: " + (restored ? restored->body : std::string("no answer")));
    return std::nullopt;
  }
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(backups, ec))
    if (entry.path().filename().string().starts_with("before-import-")) fs::remove(entry.path(), ec);
  return t;
}

void print_ratio(const char* what, const std::vector<double>& ratios, double goal) {
  const bench::Figures f = bench::figures_of(ratios);
  std::printf("  %s: ratio median %.2fx (p90 %.2fx, max %.2fx)", what, f.median, f.p90, f.max);
  if (goal > 0) std::printf(", goal <= %.1fx", goal);
  std::printf("\n");
}

// A benchmark's home, removed however its figures end.
struct Home {
  std::optional<bench::PrivateHome> home = bench::PrivateHome::make();
  ~Home() {
    if (home) home->remove();
  }
};

// Exports and restores of a store of rows, and their floors, in one home.
int rows_figures(int count, int rounds) {
  Home kept;
  if (!kept.home) return 1;
  const bench::PrivateHome* home = &*kept.home;
  {
    const fs::path work = home->root / "bench";
    fs::create_directories(work);
    const fs::path other = work / "other.zip";
    if (Status made = make_other_backup(work / "other-store", other, count, "另一份", 0, 0, 7); !made)
      return fail("other store", made.message());
    Running r;
    if (!r.start()) return 1;
    if (Status seeded =
            with_storage(r.app->app(), [&](OpenStorage& s) { return seed(s, count, "本机", 0, 0, 1); });
        !seeded)
      return fail("seed", seeded.message());
    const fs::path own = work / "own.zip";
    if (export_through_commands(r, own) < 0) return 1;
    const fs::path db_file = home->data_folder() / "larkwell.sqlite";
    const fs::path backups = home->data_folder() / "backups";

    // The entries of both archives unpacked, and their rows read, for the floors.
    const fs::path own_plain = work / "own-plain", other_plain = work / "other-plain";
    for (const auto& [zip, plain] : {std::pair{own, own_plain}, std::pair{other, other_plain}}) {
      fs::create_directories(plain);
      if (timed_command("cd " + quoted(plain) + " && unzip -q " + quoted(zip)) < 0) return fail("unzip", zip);
    }
    auto own_rows = BareRows::read(db_file);
    auto other_rows = BareRows::read(work / "other-store" / "larkwell.sqlite");
    if (!own_rows || !other_rows || own_rows->count() != static_cast<std::size_t>(count))
      return fail("rows", "not read");

    // The export beside sqlite3 -json of the rows + zip -6 of the entries, neither of which flushes
    // to the disk; and beside it what the export's flush alone costs on this disk in the same round
    // (a new file of the archive's size written, flushed, and its folder flushed).
    std::vector<double> exports, shells, zip6s, export_ratios, flushes, unflushed_ratios;
    for (int round = 0; round < rounds; ++round) {
      const fs::path target = work / "export.zip";
      const double took = export_through_commands(r, target);
      if (took < 0) return 1;
      const double flush = timed_flush(work, fs::file_size(target));
      fs::remove(target);
      if (flush < 0) return fail("flush", work);
      const double shell = timed_command("sqlite3 -json -readonly " + quoted(db_file) +
                                         " 'SELECT * FROM todo_tasks' > " + quoted(work / "rows.json"));
      const fs::path zipped = work / "zip6.zip";
      const double zip6 =
          timed_command("cd " + quoted(own_plain) + " && zip -6 -q -r -X " + quoted(zipped) + " .");
      if (shell < 0 || zip6 < 0) return fail("floor", "sqlite3 or zip");
      fs::remove(zipped);
      exports.push_back(took);
      shells.push_back(shell);
      zip6s.push_back(zip6);
      flushes.push_back(flush);
      export_ratios.push_back(took / (shell + zip6));
      unflushed_ratios.push_back(std::max(0.0, took - flush) / (shell + zip6));
    }
    std::printf("backup export of %d tasks through the command: %s\n", count,
                bench::describe_ms(exports).c_str());
    std::printf("  floor: sqlite3 -json of the rows %s + zip -6 of the entries %s\n",
                bench::describe_ms(shells).c_str(), bench::describe_ms(zip6s).c_str());
    print_ratio("to sqlite3 -json + zip -6", export_ratios, 1.5);
    std::printf("  the disk's flush of a file of the archive's size and its folder, same rounds: %s\n",
                bench::describe_ms(flushes).c_str());
    print_ratio("the export less that flush, to sqlite3 -json + zip -6", unflushed_ratios, 0);

    // The restore of the other backup and of this store's own, in turn, so that every restore
    // brings other rows over the store's; beside the floors of the same archive.
    std::vector<double> restores, chooses, imports, unzips, transactions, zip1s, ratios, zip_ratios;
    for (int round = 0; round < 2 * rounds; ++round) {
      const bool take_other = round % 2 == 0;
      const fs::path& archive = take_other ? other : own;
      auto t = restore_through_commands(r, archive, backups);
      if (!t) return 1;
      const double unzip = timed_unzip(archive, work);
      const double transaction = (take_other ? *other_rows : *own_rows).write(work / "bare.sqlite");
      // What the copy before the import writes: the entries of the store's data before this
      // restore, which is the other archive's after a restore of it.
      const fs::path& before = take_other ? own_plain : other_plain;
      const double zip1 = timed_zip1(before, work);
      if (unzip < 0 || transaction < 0 || zip1 < 0) return fail("floor", "unzip, SQLite or zip");
      restores.push_back(t->total());
      chooses.push_back(t->choose);
      imports.push_back(t->import);
      unzips.push_back(unzip);
      transactions.push_back(transaction);
      ratios.push_back(t->total() / (unzip + transaction));
      zip1s.push_back(zip1);
      zip_ratios.push_back(t->total() / (zip1 + unzip));
    }
    std::printf("restore of a backup of other rows, %d tasks, through the commands: %s (first %.1f ms)\n",
                count, bench::describe_ms(restores).c_str(), restores.front());
    std::printf("  the choice %s; the import %s\n", bench::describe_ms(chooses).c_str(),
                bench::describe_ms(imports).c_str());
    std::printf("  floor: unzip -q %s + the same rows in one SQLite transaction %s\n",
                bench::describe_ms(unzips).c_str(), bench::describe_ms(transactions).c_str());
    print_ratio("to unzip -q + one transaction", ratios, 1.5);
    std::printf("  floor: zip -1 of the store's entries %s + unzip -q\n", bench::describe_ms(zip1s).c_str());
    print_ratio("to zip -1 + unzip -q", zip_ratios, 0);
    std::fflush(stdout);
  }
  return 0;
}

// Restores with 100 attachments of 1 MiB: of the same data, over one program; of other data
// over a store of rows, a fresh program each round.
int attachment_figures(int count, int files, int rounds) {
  constexpr std::size_t kFileBytes = 1024 * 1024;
  {
    Home kept;
    if (!kept.home) return 1;
    const bench::PrivateHome* home = &*kept.home;
    const fs::path work = home->root / "bench";
    fs::create_directories(work);
    Running r;
    if (!r.start()) return 1;
    if (Status seeded = with_storage(
            r.app->app(), [&](OpenStorage& s) { return seed(s, count, "本机", files, kFileBytes, 1); });
        !seeded)
      return fail("seed", seeded.message());
    const fs::path own = work / "own.zip";
    if (export_through_commands(r, own) < 0) return 1;
    const fs::path plain = work / "plain";
    fs::create_directories(plain);
    if (timed_command("cd " + quoted(plain) + " && unzip -q " + quoted(own)) < 0) return fail("unzip", own);
    std::vector<double> restores, chooses, imports, zip1s, unzips, ratios;
    for (int round = 0; round < rounds; ++round) {
      auto t = restore_through_commands(r, own, home->data_folder() / "backups");
      if (!t) return 1;
      const double zip1 = timed_zip1(plain, work);
      const double unzip = timed_unzip(own, work);
      if (zip1 < 0 || unzip < 0) return fail("floor", "zip or unzip");
      restores.push_back(t->total());
      chooses.push_back(t->choose);
      imports.push_back(t->import);
      zip1s.push_back(zip1);
      unzips.push_back(unzip);
      ratios.push_back(t->total() / (zip1 + unzip));
    }
    std::printf("restore of the same data, %d tasks and %d attachments of 1 MiB, through the commands: %s\n",
                count, files, bench::describe_ms(restores).c_str());
    std::printf("  the choice %s; the import %s\n", bench::describe_ms(chooses).c_str(),
                bench::describe_ms(imports).c_str());
    std::printf("  floor: zip -1 of the store's entries %s + unzip -q %s\n",
                bench::describe_ms(zip1s).c_str(), bench::describe_ms(unzips).c_str());
    print_ratio("to zip -1 + unzip -q", ratios, 1.5);
    std::fflush(stdout);
  }

  Home kept;
  if (!kept.home) return 1;
  const bench::PrivateHome* home = &*kept.home;
  {
    const fs::path work = home->root / "bench";
    fs::create_directories(work);
    const fs::path other = work / "other.zip";
    if (Status made = make_other_backup(work / "other-store", other, count, "另一份", files, kFileBytes, 7);
        !made)
      return fail("other store", made.message());
    // The store the program finds at each start: rows only, made once and copied in while no
    // program runs.
    const fs::path template_store = work / "template-store";
    const fs::path template_zip = work / "template.zip";
    if (Status made = make_other_backup(template_store, template_zip, count, "本机", 0, 0, 1); !made)
      return fail("template store", made.message());
    const fs::path template_plain = work / "template-plain";
    fs::create_directories(template_plain);
    if (timed_command("cd " + quoted(template_plain) + " && unzip -q " + quoted(template_zip)) < 0)
      return fail("unzip", template_zip);
    auto other_rows = BareRows::read(work / "other-store" / "larkwell.sqlite");
    if (!other_rows) return fail("rows", "not read");
    std::vector<double> restores, chooses, imports, zip1s, unzips, transactions, ratios;
    for (int round = 0; round < rounds; ++round) {
      std::error_code ec;
      fs::remove_all(home->data_folder(), ec);
      fs::create_directories(home->data_folder().parent_path());
      // The whole folder: the store's attachment index belongs with its database.
      fs::copy(template_store, home->data_folder(), fs::copy_options::recursive);
      Running r;
      if (!r.start()) return 1;
      auto t = restore_through_commands(r, other, home->data_folder() / "backups");
      if (!t) return 1;
      r.app.reset();
      const double zip1 = timed_zip1(template_plain, work);
      const double unzip = timed_unzip(other, work);
      const double transaction = other_rows->write(work / "bare.sqlite");
      if (zip1 < 0 || unzip < 0 || transaction < 0) return fail("floor", "zip, unzip or SQLite");
      restores.push_back(t->total());
      chooses.push_back(t->choose);
      imports.push_back(t->import);
      zip1s.push_back(zip1);
      unzips.push_back(unzip);
      transactions.push_back(transaction);
      ratios.push_back(t->total() / (zip1 + unzip + transaction));
    }
    std::printf(
        "restore of other data (%d tasks and %d attachments of 1 MiB) over a store of %d tasks, through the "
        "commands: %s\n",
        count, files, count, bench::describe_ms(restores).c_str());
    std::printf("  the choice %s; the import %s\n", bench::describe_ms(chooses).c_str(),
                bench::describe_ms(imports).c_str());
    std::printf(
        "  floor: zip -1 of the store's entries %s + unzip -q %s + the rows in one SQLite transaction %s\n",
        bench::describe_ms(zip1s).c_str(), bench::describe_ms(unzips).c_str(),
        bench::describe_ms(transactions).c_str());
    print_ratio("to the floor", ratios, 1.5);
  }
  return 0;
}

}  // namespace
}  // namespace larkwell

int main(int argc, char** argv) {
  const std::string_view only = argc > 1 ? argv[1] : "";
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 7;
  if ((only != "" && only != "rows" && only != "attachments") || rounds <= 0) {
    larkwell::log_error("usage: backup_commands_bench [rows | attachments] [rounds]");
    return 2;
  }
  ::unsetenv("DISPLAY");
  std::printf("load average at the start: ");
  std::fflush(stdout);
  std::system("cut -d' ' -f1-3 /proc/loadavg");
  int code = 0;
  if (only != "attachments") {
    code |= larkwell::rows_figures(1000, rounds);
    code |= larkwell::rows_figures(10000, rounds);
  }
  if (only != "rows") code |= larkwell::attachment_figures(10000, 100, rounds);
  std::printf("load average at the end: ");
  std::fflush(stdout);
  std::system("cut -d' ' -f1-3 /proc/loadavg");
  return code;
}
