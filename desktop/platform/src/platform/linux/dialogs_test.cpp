#include "platform/linux/dialogs.h"

#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <future>
#include <thread>

#include "platform/linux/test_support/processes.h"

namespace larkwell::platform::linux_desktop {
namespace {

using testing::TempDir;

TEST(CaseInsensitivePattern, MatchesEitherCase) {
  EXPECT_EQ(case_insensitive_pattern("zip"), "*.[zZ][iI][pP]");
  EXPECT_EQ(case_insensitive_pattern("tar.gz"), "*.[tT][aA][rR].[gG][zZ]");
  EXPECT_EQ(case_insensitive_pattern("7z"), "*.7[zZ]");
  EXPECT_EQ(case_insensitive_pattern("a*"), "*.[aA][*]");
}

// Plays the user: every 20 ms looks for the dialog of type `type` and, while it is there, lets
// `answer` inspect it and give the response (again, until the dialog takes it: a file chooser
// refuses an answer until its folder has loaded).
template <class Run>
auto with_user(GType type, std::function<void(GtkDialog*)> answer, Run run) {
  testing::gtk_test_display();
  struct Player {
    GType type;
    std::function<void(GtkDialog*)> answer;
    bool answered = false;
  } player{type, std::move(answer)};
  guint source = g_timeout_add(
      20,
      [](gpointer data) -> gboolean {
        auto* p = static_cast<Player*>(data);
        GList* toplevels = gtk_window_list_toplevels();
        for (GList* l = toplevels; l; l = l->next) {
          if (G_TYPE_CHECK_INSTANCE_TYPE(l->data, p->type) && gtk_widget_get_mapped(GTK_WIDGET(l->data))) {
            p->answer(GTK_DIALOG(l->data));
            p->answered = true;
            break;
          }
        }
        g_list_free(toplevels);
        return G_SOURCE_CONTINUE;
      },
      &player);
  // The dialog is asked for from a worker, as the program does; this thread runs the GTK loop.
  auto answer_future = std::async(std::launch::async, run);
  while (answer_future.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
    g_main_context_iteration(nullptr, FALSE);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  g_source_remove(source);
  EXPECT_TRUE(player.answered);
  return answer_future.get();
}

TEST(GtkDialogs, PicksAFileThroughItsFiltersAndReportsACancel) {
  TempDir dir;
  std::ofstream(dir.path() / "backup.ZIP") << "x";
  GtkDialogs dialogs;
  FileDialogOptions options{"选择备份文件", {{"Larkwell 备份", {"zip"}}}, dir.path(), ""};

  std::string title, filter;
  auto picked = with_user(
      GTK_TYPE_FILE_CHOOSER_DIALOG,
      [&](GtkDialog* dialog) {
        title = gtk_window_get_title(GTK_WINDOW(dialog));
        GtkFileFilter* f = gtk_file_chooser_get_filter(GTK_FILE_CHOOSER(dialog));
        filter = f ? gtk_file_filter_get_name(f) : "";
        // The selection only takes once the folder has loaded; answering before that would
        // accept an empty choice, so wait for a later tick.
        gtk_file_chooser_set_filename(GTK_FILE_CHOOSER(dialog), (dir.path() / "backup.ZIP").c_str());
        gchar* chosen = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
        bool ready = chosen && dir.path() / "backup.ZIP" == chosen;
        g_free(chosen);
        if (ready) gtk_dialog_response(dialog, GTK_RESPONSE_ACCEPT);
      },
      [&] { return dialogs.pick_file(options); });
  EXPECT_EQ(title, "选择备份文件");
  EXPECT_EQ(filter, "Larkwell 备份");
  ASSERT_TRUE(picked.has_value());
  EXPECT_EQ(*picked, dir.path() / "backup.ZIP");

  auto cancelled = with_user(
      GTK_TYPE_FILE_CHOOSER_DIALOG, [](GtkDialog* dialog) { gtk_dialog_response(dialog, GTK_RESPONSE_CANCEL); },
      [&] { return dialogs.pick_file(options); });
  EXPECT_FALSE(cancelled.has_value());
}

TEST(GtkDialogs, SaveSuggestsTheNameInTheStartFolder) {
  TempDir dir;
  GtkDialogs dialogs;
  std::string suggested;
  auto saved = with_user(
      GTK_TYPE_FILE_CHOOSER_DIALOG,
      [&](GtkDialog* dialog) {
        gchar* name = gtk_file_chooser_get_current_name(GTK_FILE_CHOOSER(dialog));
        suggested = name ? name : "";
        g_free(name);
        gtk_dialog_response(dialog, GTK_RESPONSE_ACCEPT);
      },
      [&] { return dialogs.save_file({"导出", {}, dir.path(), "待办导出.md"}); });
  EXPECT_EQ(suggested, "待办导出.md");
  ASSERT_TRUE(saved.has_value());
  EXPECT_EQ(*saved, dir.path() / "待办导出.md");
}

TEST(GtkDialogs, ConfirmIsTrueOnlyForOk) {
  GtkDialogs dialogs;
  for (int response : {GTK_RESPONSE_OK, GTK_RESPONSE_CANCEL, GTK_RESPONSE_DELETE_EVENT}) {
    std::string text;
    bool confirmed = with_user(
        GTK_TYPE_MESSAGE_DIALOG,
        [&](GtkDialog* dialog) {
          gchar* t = nullptr;
          g_object_get(dialog, "text", &t, nullptr);
          text = t ? t : "";
          g_free(t);
          gtk_dialog_response(dialog, response);
        },
        [&] { return dialogs.confirm({"确认", "确定要导入吗？", MessageLevel::warning}); });
    EXPECT_EQ(text, "确定要导入吗？");
    EXPECT_EQ(confirmed, response == GTK_RESPONSE_OK) << response;
  }
}

}  // namespace
}  // namespace larkwell::platform::linux_desktop
