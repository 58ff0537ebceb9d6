#include "platform/linux/clipboard.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/linux/test_support/gtk_worker.h"
#include "platform/linux/test_support/processes.h"

namespace larkwell::platform::linux_desktop {
namespace {

namespace fs = std::filesystem;

// A second program that owns the clipboard: this test binary started again with
// LARKWELL_CLIPBOARD_OWNER naming a folder whose files are the targets it offers (the file name is
// the target, with "/" written as "%"). It says "ready" once it owns the clipboard and serves
// until it is killed.
const char* const kOwnerVariable = "LARKWELL_CLIPBOARD_OWNER";

struct Offered {
  std::vector<std::string> names;
  std::vector<std::string> bytes;
};

[[noreturn]] void serve_as_owner(const char* folder) {
  gtk_init(nullptr, nullptr);
  static Offered offered;
  std::vector<GtkTargetEntry> entries;
  for (const auto& entry : fs::directory_iterator(folder)) {
    std::string name = entry.path().filename().string();
    for (char& c : name) {
      if (c == '%') c = '/';
    }
    std::ifstream in(entry.path(), std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    offered.names.push_back(name);
    offered.bytes.push_back(bytes.str());
  }
  for (std::size_t i = 0; i < offered.names.size(); ++i) {
    entries.push_back({const_cast<gchar*>(offered.names[i].c_str()), 0, static_cast<guint>(i)});
  }
  gboolean owned = gtk_clipboard_set_with_data(
      gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), entries.data(), static_cast<guint>(entries.size()),
      [](::GtkClipboard*, GtkSelectionData* data, guint info, gpointer) {
        const std::string& bytes = offered.bytes[info];
        gtk_selection_data_set(data, gtk_selection_data_get_target(data), 8,
                               reinterpret_cast<const guchar*>(bytes.data()),
                               static_cast<gint>(bytes.size()));
      },
      [](::GtkClipboard*, gpointer) {}, nullptr);
  std::printf("%s\n", owned ? "ready" : "refused");
  std::fflush(stdout);
  gtk_main();
  std::_Exit(0);
}

// Runs before the tests: in the owner role the process never reaches them.
const bool kOwnerRole = [] {
  if (const char* folder = std::getenv(kOwnerVariable)) serve_as_owner(folder);
  return false;
}();

// Runs `read` on a worker, as the program does, while this thread runs the GTK loop.
template <class Read>
auto on_worker(Read read) {
  return testing::on_gtk_worker(read);
}

class GtkClipboardTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::gtk_test_display(); }

  testing::Child start_owner(const std::vector<std::pair<std::string, std::string>>& targets) {
    for (const auto& [name, bytes] : targets) {
      std::string file = name;
      for (char& c : file) {
        if (c == '/') c = '%';
      }
      std::ofstream(folder.path() / file, std::ios::binary) << bytes;
    }
    auto owner = testing::Child::start({"/proc/self/exe"}, true,
                                       {std::string(kOwnerVariable) + "=" + folder.path().string()}, true);
    EXPECT_EQ(owner.read_line(120000), "ready");
    return owner;
  }

  testing::TempDir folder;
};

TEST_F(GtkClipboardTest, ReadsTextFilesAndAPictureOfAnotherProgram) {
  ASSERT_FALSE(kOwnerRole);
  // 2 x 1 RGBA: one red pixel, one half-transparent blue one.
  const std::string png(
      "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x02\x00\x00\x00\x01\x08"
      "\x06\x00\x00\x00\xf4\x22\x7f\x8a\x00\x00"
      "\x00\x0e\x49\x44\x41\x54\x78\x9c\x63\xf8\xcf\xc0\x00\x42\x0d\x00\x0f\x7a\x03\x7e\x77\xe9\x7f\x97\x00"
      "\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82",
      71);
  ASSERT_TRUE(decode_clipboard_pixels(png).outcome == ClipboardOutcome::value) << "fixture";
  testing::Child owner = start_owner({{"UTF8_STRING", "会议 notes\n"},
                                      {"text/uri-list",
                                       "# copied\r\nfile:///tmp/a%20b.txt\r\nhttps://x.test/\r\n"
                                       "file:///srv/%E6%8A%A5%E5%91%8A.pdf\r\n"},
                                      {"image/png", png},
                                      {"application/x-other", "data"}});
  GtkSelectionClipboard clipboard;

  auto text = on_worker([&] { return clipboard.read_text(); });
  ASSERT_EQ(text.outcome, ClipboardOutcome::value);
  EXPECT_EQ(text.value, "会议 notes\n");

  auto files = on_worker([&] { return clipboard.read_files(); });
  ASSERT_EQ(files.outcome, ClipboardOutcome::value);
  EXPECT_EQ(files.value, (std::vector<fs::path>{"/tmp/a b.txt", "/srv/报告.pdf"}));

  auto picture = on_worker([&] { return clipboard.read_picture(); });
  ASSERT_EQ(picture.outcome, ClipboardOutcome::value);
  EXPECT_EQ(picture.value.width, 2u);
  EXPECT_EQ(picture.value.height, 1u);
  EXPECT_EQ(picture.value.rgba, decode_clipboard_pixels(png).value.rgba);

  auto formats = on_worker([&] { return clipboard.formats(); });
  ASSERT_EQ(formats.outcome, ClipboardOutcome::value);
  for (const char* name : {"UTF8_STRING", "text/uri-list", "image/png", "application/x-other"}) {
    EXPECT_NE(std::find(formats.value.begin(), formats.value.end(), name), formats.value.end()) << name;
  }
  EXPECT_EQ(std::find(formats.value.begin(), formats.value.end(), "TARGETS"), formats.value.end());
  auto other = on_worker([&] { return clipboard.read_format("application/x-other", 3); });
  EXPECT_EQ(other.outcome, ClipboardOutcome::failed) << "over the limit";
  other = on_worker([&] { return clipboard.read_format("application/x-other", 4); });
  EXPECT_EQ(other.value, "data");
  EXPECT_EQ(on_worker([&] { return clipboard.read_format("image/gif", 100); }).outcome,
            ClipboardOutcome::absent);

  // An owner that stops answering fails the read once the time is up.
  GtkSelectionClipboard impatient(std::chrono::milliseconds(300));
  ::kill(owner.pid(), SIGSTOP);
  auto held = on_worker([&] { return impatient.read_text(); });
  EXPECT_EQ(held.outcome, ClipboardOutcome::failed);
  EXPECT_EQ(held.error, ETIMEDOUT);
  ::kill(owner.pid(), SIGCONT);

  // Once the owner is gone the clipboard is empty.
  ASSERT_TRUE(testing::wait_for_signal(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), "owner-change", [&] {
    owner.kill_now();
    owner.wait(5000);
  })) << "the X server tells when the owner is gone";
  EXPECT_EQ(on_worker([&] { return clipboard.read_text(); }).outcome, ClipboardOutcome::absent);
  EXPECT_EQ(on_worker([&] { return clipboard.read_files(); }).outcome, ClipboardOutcome::absent);
  EXPECT_EQ(on_worker([&] { return clipboard.read_picture(); }).outcome, ClipboardOutcome::absent);
}

TEST_F(GtkClipboardTest, TheProgramPutsFormatsBackAndSeesEveryChangeOfOwner) {
  ASSERT_FALSE(kOwnerRole);
  GtkSelectionClipboard clipboard;
  const std::uint64_t first = on_worker([&] { return clipboard.change_count(); });
  testing::Child owner = start_owner({{"UTF8_STRING", "别人的"}});
  // The change of owner reaches the window thread a little later.
  auto count_moves_past = [&](std::uint64_t seen) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
      if (on_worker([&] { return clipboard.change_count(); }) != seen) return true;
    }
    return false;
  };
  ASSERT_TRUE(count_moves_past(first));
  EXPECT_EQ(on_worker([&] { return clipboard.owner_process(); }), owner.pid());

  const std::uint64_t before = on_worker([&] { return clipboard.change_count(); });
  const std::vector<ClipboardFormat> formats = {
      {"UTF8_STRING", "原来的内容"}, {"text/html", "<i>x</i>"}, {"x-empty", ""}};
  ASSERT_TRUE(on_worker([&] { return clipboard.write_formats(formats); }).ok());
  EXPECT_TRUE(count_moves_past(before));
  EXPECT_EQ(on_worker([&] { return clipboard.owner_process(); }), ::getpid());
  EXPECT_EQ(on_worker([&] { return clipboard.read_text(); }).value, "原来的内容");
  EXPECT_EQ(on_worker([&] { return clipboard.read_format("text/html", 100); }).value, "<i>x</i>");
  auto empty = on_worker([&] { return clipboard.read_format("x-empty", 100); });
  EXPECT_EQ(empty.outcome, ClipboardOutcome::value);
  EXPECT_EQ(empty.value, "");

  // Nothing to put back leaves the clipboard without owner.
  ASSERT_TRUE(on_worker([&] { return clipboard.write_formats({}); }).ok());
  EXPECT_EQ(on_worker([&] { return clipboard.owner_process(); }), 0);
  EXPECT_EQ(on_worker([&] { return clipboard.read_text(); }).outcome, ClipboardOutcome::absent);
  owner.kill_now();
  owner.wait(5000);
}

}  // namespace
}  // namespace larkwell::platform::linux_desktop
