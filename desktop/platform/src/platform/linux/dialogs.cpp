#include "platform/linux/dialogs.h"

#include <gtk/gtk.h>

#include <cctype>

namespace larkwell::platform::linux_desktop {

namespace {

GtkMessageType message_type(MessageLevel level) {
  switch (level) {
    case MessageLevel::warning:
      return GTK_MESSAGE_WARNING;
    case MessageLevel::error:
      return GTK_MESSAGE_ERROR;
    case MessageLevel::info:
      break;
  }
  return GTK_MESSAGE_INFO;
}

std::optional<std::filesystem::path> run_file_chooser(const GtkThread& gtk_thread,
                                                      GtkFileChooserAction action,
                                                      const FileDialogOptions& options) {
  std::optional<std::filesystem::path> chosen;
  gtk_thread([&] {
    const char* accept = action == GTK_FILE_CHOOSER_ACTION_SAVE            ? "_Save"
                         : action == GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER ? "_Select"
                                                                           : "_Open";
    GtkWidget* dialog =
        gtk_file_chooser_dialog_new(options.title.c_str(), nullptr, action, "_Cancel", GTK_RESPONSE_CANCEL,
                                    accept, GTK_RESPONSE_ACCEPT, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_local_only(chooser, TRUE);
    if (action == GTK_FILE_CHOOSER_ACTION_SAVE) {
      gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
      if (!options.file_name.empty()) gtk_file_chooser_set_current_name(chooser, options.file_name.c_str());
    }
    if (options.start_folder) gtk_file_chooser_set_current_folder(chooser, options.start_folder->c_str());
    for (const FileFilter& f : options.filters) {
      GtkFileFilter* filter = gtk_file_filter_new();
      gtk_file_filter_set_name(filter, f.name.c_str());
      for (const std::string& ext : f.extensions) {
        gtk_file_filter_add_pattern(filter, case_insensitive_pattern(ext).c_str());
      }
      gtk_file_chooser_add_filter(chooser, filter);  // takes the reference
    }
    if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
      if (gchar* file = gtk_file_chooser_get_filename(chooser)) {
        chosen = std::filesystem::path(file);
        g_free(file);
      }
    }
    gtk_widget_destroy(dialog);
  });
  return chosen;
}

int run_message(const GtkThread& gtk_thread, const MessageOptions& options, GtkButtonsType buttons) {
  int response = GTK_RESPONSE_NONE;
  gtk_thread([&] {
    GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, message_type(options.level),
                                               buttons, "%s", options.text.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), options.title.c_str());
    gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
    response = gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
  });
  return response;
}

}  // namespace

std::string case_insensitive_pattern(const std::string& extension) {
  std::string pattern = "*.";
  for (char c : extension) {
    unsigned char u = static_cast<unsigned char>(c);
    if (std::isalpha(u)) {
      pattern += '[';
      pattern += static_cast<char>(std::tolower(u));
      pattern += static_cast<char>(std::toupper(u));
      pattern += ']';
    } else if (c == '*' || c == '?' || c == '[' || c == ']') {
      // Taken literally: a bracket holding the one character.
      pattern += '[';
      pattern += c;
      pattern += ']';
    } else {
      pattern += c;
    }
  }
  return pattern;
}

std::optional<std::filesystem::path> GtkDialogs::pick_folder(const FileDialogOptions& options) {
  return run_file_chooser(gtk_thread_, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, options);
}

std::optional<std::filesystem::path> GtkDialogs::pick_file(const FileDialogOptions& options) {
  return run_file_chooser(gtk_thread_, GTK_FILE_CHOOSER_ACTION_OPEN, options);
}

std::optional<std::filesystem::path> GtkDialogs::save_file(const FileDialogOptions& options) {
  return run_file_chooser(gtk_thread_, GTK_FILE_CHOOSER_ACTION_SAVE, options);
}

void GtkDialogs::message(const MessageOptions& options) { run_message(gtk_thread_, options, GTK_BUTTONS_OK); }

bool GtkDialogs::confirm(const MessageOptions& options) {
  return run_message(gtk_thread_, options, GTK_BUTTONS_OK_CANCEL) == GTK_RESPONSE_OK;
}

}  // namespace larkwell::platform::linux_desktop
