// vornix-bridge COMMAND: runs one host command through the app's dispatcher.
// Arguments: one JSON object on standard input. Result: JSON on standard output (exit 0),
// or the error text on standard error (exit 1).
#include <iostream>
#include <iterator>
#include <string>

#include "bridge/dispatcher.hpp"
#include "commands/command_table.hpp"
#include "core/bounded_json.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: vornix-bridge COMMAND < arguments.json\n";
    return 2;
  }
  std::string input((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
  vornix::Json arguments = vornix::Json::object();
  if (input.find_first_not_of(" \t\r\n") != std::string::npos) {
    vornix::BoundedJson parsed;
    try {
      parsed = vornix::parse_bounded_json(input);
    } catch (const vornix::Json::exception& error) {
      std::cerr << "The arguments are not valid JSON: " << error.what() << "\n";
      return 1;
    }
    if (parsed.too_deep) {
      std::cerr << vornix::too_deep_arguments_error(argv[1]) << "\n";
      return 1;
    }
    arguments = std::move(parsed.value);
  }
  vornix::HostContext host;
  vornix::Dispatcher dispatcher(vornix::commands::command_table(), host, [](std::function<void()> task) { task(); });
  const vornix::CommandResult result = dispatcher.call_and_wait(argv[1], arguments);
  if (!result) {
    std::cerr << result.error() << "\n";
    return 1;
  }
  std::cout << result->dump(-1, ' ', false, vornix::Json::error_handler_t::replace) << "\n";
  return 0;
}
