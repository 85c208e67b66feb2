/*
 * Opens paths and Codex links through the platform's opener and reports whether the toolbox's bin
 * folder is on PATH. The `system_` commands expand the home folder in a path given by the caller,
 * while the `project_system_` ones resolve a target from two arguments first; both then share the
 * same helpers. Problems come back as failed results, except in the PATH check, which puts its
 * finding in a status field.
 */
#include "commands/system.hpp"

#include <cstdlib>
#include <filesystem>

#include "core/path_parts.hpp"
#include "engine/path_policy.hpp"
#include "platform/fs_calls.hpp"
#include "platform/open.hpp"

namespace vornix::commands {
namespace fs = std::filesystem;
namespace {

CommandResult open_path(const fs::path& path) {
  if (!platform::status_follow(path)) return fail("Path does not exist: " + path_text(path));
  if (auto started = platform::start_opener(path.native()); !started) return fail(os_error_text(started.error()));
  return Json(nullptr);
}

CommandResult open_codex(const fs::path& project, std::string_view prompt) {
  // `front()` needs a non-empty path, so the empty check has to come first.
  if (project.empty() || project.native().front() != '/') {
    return fail("Codex requires an absolute local project path.");
  }
  if (!platform::status_follow(project)) return fail("Project folder does not exist: " + path_text(project));
  const auto opened = platform::run_opener_and_wait(codex_link(path_text(project), prompt));
  if (!opened) return fail(os_error_text(opened.error()));
  // The call itself worked but reported false, which is kept apart from the system error above.
  if (!*opened) return fail("The operating system could not open Codex.");
  return Json(nullptr);
}

// Falls back to the path as given when it cannot be resolved, so a PATH entry that does not exist
// is still compared instead of ending the check.
fs::path canonical_or_same(const fs::path& path) {
  auto canonical = platform::canonical_path(path);
  if (!canonical) return path;
  return std::move(*canonical);
}

}  // namespace

std::string codex_link(std::string_view project_path, std::string_view prompt) {
  auto encode = [](std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (char ch : text) {
      // The cast matters where `char` is signed: a byte such as 0xC3 would be negative and give a
      // wrong index into `kHex`.
      const auto byte = static_cast<unsigned char>(ch);
      const bool plain = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') ||
                         byte == '-' || byte == '.' || byte == '_' || byte == '~';
      if (plain) {
        out += ch;
      } else {
        out += '%';
        // High four bits first, then the low four: a space (0x20) becomes "%20", and "é" (0xC3
        // 0xA9) becomes "%C3%A9".
        out += kHex[byte >> 4];
        out += kHex[byte & 0x0F];
      }
    }
    return out;
  };
  return "codex://new?path=" + encode(project_path) + "&prompt=" + encode(prompt);
}

std::string shell_single_quote(std::string_view text) {
  std::string out = "'";
  for (char ch : text) {
    if (ch == '\'') {
      // Closes the quoted text, adds the quote inside double quotes and opens again: it's becomes
      // 'it'"'"'s'.
      out += "'\"'\"'";
    } else {
      out += ch;
    }
  }
  out += '\'';
  return out;
}

CommandResult system_open_path(const Args& args, HostContext&) { return open_path(expand_home(args.text(0))); }

CommandResult system_open_codex(const Args& args, HostContext&) {
  return open_codex(expand_home(args.text(0)), args.text(1));
}

CommandResult project_system_open_path(const Args& args, HostContext&) {
  const auto target = resolve_project_target(args.text(0), args.text(1));
  if (!target) return fail(target.error());
  return open_path(*target);
}

CommandResult project_system_open_codex(const Args& args, HostContext&) {
  const auto target = resolve_project_target(args.text(0), args.text(1));
  if (!target) return fail(target.error());
  return open_codex(*target, args.text(2));
}

CommandResult system_toolbox_path_status(const Args& args, HostContext&) {
  const fs::path toolbox_dir = expand_home(args.text(0));
  const fs::path bin_dir = toolbox_dir / "bin";
  std::string status;
  if (!platform::status_follow(bin_dir)) {
    status = "missing";
  } else if (const char* path_variable = std::getenv("PATH"); path_variable == nullptr) {
    status = "not_on_path";
  } else {
    status = "not_on_path";
    const fs::path wanted = canonical_or_same(bin_dir);
    const std::string_view entries(path_variable);
    // With "/a:/b" (size 5) the entries span 0 to 2 and 3 to 5, then start is 6 and the loop ends.
    // The `<=` also visits an empty last entry, as in "/a:".
    for (std::size_t start = 0; start <= entries.size();) {
      const std::size_t end = std::min(entries.find(':', start), entries.size());
      // Both sides are resolved first, so an entry that reaches the bin folder through a symbolic
      // link counts as a match.
      if (same_components(canonical_or_same(fs::path(std::string(entries.substr(start, end - start)))), wanted)) {
        status = "ready";
        break;
      }
      start = end + 1;
    }
  }
  const std::string bin_text = path_text(bin_dir);
  return Json{{"status", status},
              {"toolboxDir", path_text(toolbox_dir)},
              {"binDir", bin_text},
              {"exportCommand", "export PATH=" + shell_single_quote(bin_text) + ":$PATH"},
              {"message", nullptr}};
}

}  // namespace vornix::commands
