#include "platform/single_instance_message.h"

#include <nlohmann/json.hpp>

#include "json/command_args.h"

namespace larkwell::platform {

std::string second_start_line(const SecondStart& start) {
  const nlohmann::json message = {{"cwd", start.cwd}, {"args", start.args}};
  return message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

std::optional<SecondStart> read_second_start_line(std::string_view line) {
  auto parsed = json::parse_command_args(line);
  if (!parsed.ok() || !parsed->is_object()) return std::nullopt;
  const auto& message = parsed.value();
  auto cwd = message.find("cwd");
  auto args = message.find("args");
  if (cwd == message.end() || !cwd->is_string() || args == message.end() || !args->is_array())
    return std::nullopt;
  SecondStart start;
  start.cwd = cwd->get<std::string>();
  for (const auto& a : *args) {
    if (!a.is_string()) return std::nullopt;
    start.args.push_back(a.get<std::string>());
  }
  return start;
}

}  // namespace larkwell::platform
