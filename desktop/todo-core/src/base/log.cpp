#include "base/log.h"

#include <glib.h>

#include <cstdio>
#include <string>

namespace larkwell {
namespace {

void write_line(GLogLevelFlags level, const char* priority, std::string_view text) {
  const GLogField fields[] = {
      {"MESSAGE", text.data(), static_cast<gssize>(text.size())},
      {"PRIORITY", priority, -1},
      {"GLIB_DOMAIN", "larkwell", -1},
  };
  // GLib's default writer would put its own prefix (program, level, time) before the text on
  // standard error, where people and the program's tests read the line as the program wrote it;
  // so only the journal's writer is GLib's, and only when standard error is the journal.
  if (g_log_writer_is_journald(fileno(stderr)) &&
      g_log_writer_journald(level, fields, G_N_ELEMENTS(fields), nullptr) == G_LOG_WRITER_HANDLED)
    return;
  std::string line(text);
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace

// The journal's priorities as GLib gives them to its levels (the writer only records the level:
// it is g_log's own call that ends the program on an error).
void log_warning(std::string_view text) { write_line(G_LOG_LEVEL_WARNING, "4", text); }
void log_error(std::string_view text) { write_line(G_LOG_LEVEL_ERROR, "3", text); }

}  // namespace larkwell
