#pragma once
// What a second start hands the running copy: its working folder and arguments, as one line of
// JSON {"cwd","args"}, and that line read back.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace larkwell::platform {

struct SecondStart {
  std::vector<std::string> args;  // program path first
  std::string cwd;
};

// The line, its line feed included; text that is not UTF-8 is replaced, never refused.
std::string second_start_line(const SecondStart& start);
// The start a line (without its line feed) holds; nothing for a line that is not one.
std::optional<SecondStart> read_second_start_line(std::string_view line);

}  // namespace larkwell::platform
