#include "platform/linux/dialogs.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <fstream>
#include <functional>

#include "platform/linux/test_support/gtk_worker.h"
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

// Plays the user: once a dialog of type `type` is on screen, and again whenever a file chooser's
// selection or folder changes (it takes a selection only once its folder has loaded), `answer`
// inspects it and may give the response. The dialog is asked for from a worker, as the program
// does, while this thread runs GTK.
template <class Run>
auto with_user(GType type, std::function<void(GtkDialog*)> answer, Run run) {
  testing::gtk_test_display();
  struct Player {
    GType type;
    std::function<void(GtkDialog*)> answer;
    GtkDialog* dialog = nullptr;
    bool answered = false;
    int pending = 0;  // answers queued, not yet given

    static void schedule(Player* p) {
      ++p->pending;
      g_idle_add(
          [](gpointer data) -> gboolean {
            auto* self = static_cast<Player*>(data);
            --self->pending;
            if (self->dialog) {
              self->answer(self->dialog);
              self->answered = true;
            }
            return G_SOURCE_REMOVE;
          },
          p);
    }
  } player{type, std::move(answer)};

  const guint map_signal = g_signal_lookup("map", GTK_TYPE_WIDGET);
  const gulong hook = g_signal_add_emission_hook(
      map_signal, 0,
      [](GSignalInvocationHint*, guint, const GValue* params, gpointer data) -> gboolean {
        auto* p = static_cast<Player*>(data);
        GObject* widget = G_OBJECT(g_value_get_object(&params[0]));
        if (!G_TYPE_CHECK_INSTANCE_TYPE(widget, p->type)) return TRUE;
        p->dialog = GTK_DIALOG(widget);
        g_signal_connect_swapped(widget, "destroy", G_CALLBACK(+[](Player* self) { self->dialog = nullptr; }),
                                 p);
        if (GTK_IS_FILE_CHOOSER(widget)) {
          for (const char* changed : {"selection-changed", "current-folder-changed"}) {
            g_signal_connect_swapped(widget, changed, G_CALLBACK(&Player::schedule), p);
          }
        }
        // Answered from the loop, not inside the mapping (a response before the dialog's own loop
        // runs would be lost).
        Player::schedule(p);
        return TRUE;
      },
      &player, nullptr);
  auto result = testing::on_gtk_worker(run, [&player] {
    if (player.dialog) gtk_dialog_response(player.dialog, GTK_RESPONSE_CANCEL);
  });
  g_signal_remove_emission_hook(map_signal, hook);
  while (player.pending > 0) g_main_context_iteration(nullptr, TRUE);
  EXPECT_TRUE(player.answered);
  return result;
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
        // accept an empty choice, so wait for the change it makes.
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
      GTK_TYPE_FILE_CHOOSER_DIALOG,
      [](GtkDialog* dialog) { gtk_dialog_response(dialog, GTK_RESPONSE_CANCEL); },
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
      [&] {
        return dialogs.save_file({"导出", {}, dir.path(), "待办导出.md"});
      });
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
        [&] {
          return dialogs.confirm({"确认", "确定要导入吗？", MessageLevel::warning});
        });
    EXPECT_EQ(text, "确定要导入吗？");
    EXPECT_EQ(confirmed, response == GTK_RESPONSE_OK) << response;
  }
}

}  // namespace
}  // namespace larkwell::platform::linux_desktop
