/*
 * Describes a login item as a list of folders, a file name and the exact file content, and then
 * reads, installs or removes that one file. The two layout functions only compute such a
 * description or refuse; they touch nothing on disk. login_item_status and set_login_item take the
 * layout and walk its folders from the outermost inwards before they touch the file, refusing
 * symbolic links on those names. Installing goes through a staging file that is renamed into
 * place, and the status compares the file's bytes with the layout's content.
 */
#include "platform/autostart.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

#include "build_config.hpp"
#include "core/path_parts.hpp"
#include "core/result.hpp"
#include "core/unicode.hpp"
#include "platform/fs_calls.hpp"

namespace vornix::platform {
namespace {

namespace fs = std::filesystem;

// The identifier this feature was written for; the build's identifier must match it.
constexpr std::string_view kLoginItemAppId = "com.vornixlabs.workflow";
// The same summary the installed desktop entry carries (tools/lib/desktop-files.sh).
constexpr std::string_view kAutostartComment = "Managed workflow client for Codex and Claude Code";

// Numbers the staging names taken by this process, from 0.
std::atomic<std::uint64_t> staging_counter{0};

using Status = std::expected<LoginItemStatus, std::string>;
using Check = std::expected<void, std::string>;

// The answer when no file is there. In the other answers the second flag is true only when the
// file holds the layout's content, and the third when a file is there but differs or cannot be
// read.
LoginItemStatus disabled() { return {true, false, false}; }

// Absolute, and no name on the way is "." or "..".
bool is_absolute_normalized(const fs::path& path) {
  const std::string_view text = path.native();
  if (!text.starts_with('/')) return false;
  // Visits the text between slashes. For "/home/a" the names are "", "home" and "a"; the last
  // search finds no slash, so end becomes 7 and start 8, which ends the loop. Empty names pass, so
  // doubled and trailing slashes are accepted.
  for (std::size_t start = 0; start <= text.size();) {
    const std::size_t end = std::min(text.find('/', start), text.size());
    const std::string_view name = text.substr(start, end - start);
    if (name == "." || name == "..") return false;
    start = end + 1;
  }
  return true;
}

// A folder on the way must be a real directory; a link to one is refused.
Check check_folder(const LoginItemFolder& folder) {
  auto info = status_no_follow(folder.path);
  if (!info) return std::unexpected(os_error_text("Could not inspect " + folder.label, info.error()));
  // The status is taken without following links, so a link to a directory fails this test as well.
  if (!S_ISDIR(info->st_mode)) return std::unexpected(folder.label + " must be a non-symlink directory.");
  return {};
}

// Missing comes up only in a walk that may not create folders.
enum class Walk { Complete, Missing };

// Checks every folder; a missing folder that may be missing ends the walk (the file cannot
// exist below it). With `create`, such a folder is created instead and the walk goes on.
std::expected<Walk, std::string> walk_folders(const LoginItemLayout& layout, bool create) {
  // The list must run from parent to child: mkdir makes a single level, and a missing parent means
  // that nothing below it needs checking.
  for (const LoginItemFolder& folder : layout.folders) {
    if (folder.may_be_missing) {
      auto info = status_no_follow(folder.path);
      if (!info && info.error() == ENOENT) {
        if (!create) return Walk::Missing;
        if (::mkdir(folder.path.c_str(), folder.create_mode) != 0) {
          return std::unexpected(os_error_text(folder.create_error, errno));
        }
        continue;
      }
    }
    // Reached by folders that exist, by those that must exist, and after a status error other than
    // ENOENT; check_folder asks again and words the error.
    if (auto checked = check_folder(folder); !checked) return std::unexpected(std::move(checked.error()));
  }
  return Walk::Complete;
}

std::string title(const LoginItemLayout& layout) { return "the Vornix Workflow " + layout.item; }

// Whether the file is there; a link or anything but a regular file is refused.
std::expected<bool, std::string> inspect_file(const LoginItemLayout& layout) {
  auto info = status_no_follow(layout.file());
  if (!info) {
    // Only ENOENT means "not there". Other errors, such as a denied search permission, are
    // reported so that they are not mistaken for a disabled item.
    if (info.error() == ENOENT) return false;
    return std::unexpected(os_error_text("Could not inspect " + title(layout), info.error()));
  }
  if (!S_ISREG(info->st_mode))
    return std::unexpected("The Vornix Workflow " + layout.item + " path must be a non-symlink file.");
  return true;
}

// Checks the folders without creating any, then the file: false when a folder or the file
// is missing.
std::expected<bool, std::string> file_present(const LoginItemLayout& layout) {
  auto walked = walk_folders(layout, false);
  if (!walked) return std::unexpected(std::move(walked.error()));
  if (*walked == Walk::Missing) return false;
  return inspect_file(layout);
}

// Replaces the file in one step: the content is written under a staging name, flushed and renamed
// over the final name, so a reader finds either the old file or the complete new one. A regular
// file that is already there is replaced whatever it holds.
Status enable(const LoginItemLayout& layout) {
  auto walked = walk_folders(layout, true);
  if (!walked) return std::unexpected(std::move(walked.error()));
  if (auto present = inspect_file(layout); !present) return std::unexpected(std::move(present.error()));

  const fs::path folder = layout.folders.back().path;
  // The staging file sits in the target folder because a rename cannot cross file systems. The
  // process id separates running processes and the counter separates calls within one, for example
  // ".com.vornixlabs.workflow.desktop.4711.0.tmp". If that name is already taken, the exclusive
  // create fails and leaves the existing file alone.
  const fs::path staging = folder / ("." + layout.file_name + "." + std::to_string(::getpid()) + "." +
                                     std::to_string(staging_counter.fetch_add(1)) + ".tmp");
  auto file = create_exclusive(staging);
  if (!file)
    return std::unexpected(os_error_text("Could not create the " + layout.item + " staging file", file.error()));

  // For use only once the staging file exists, because it removes that name. After the rename the
  // name is gone, and the removal's result is dropped so that the first error is the one reported.
  const auto failed = [&](std::string text) -> Status {
    (void)remove_name(staging);
    return std::unexpected(std::move(text));
  };
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(layout.content.data());
  if (auto written = write_all(file->get(), {bytes, layout.content.size()}); !written) {
    return failed(os_error_text("Could not write the " + layout.item + " staging file", written.error()));
  }
  // Set through the descriptor and before the rename, so the final name appears with mode 0600
  // whatever the umask is.
  if (auto secured = change_mode(file->get(), 0600); !secured) {
    return failed(os_error_text("Could not secure the " + layout.item + " staging file", secured.error()));
  }
  // The data has to reach storage before the rename; otherwise a crash could leave the final name
  // on an empty or partial file.
  if (auto flushed = flush_to_storage(file->get()); !flushed) {
    return failed(os_error_text("Could not flush the " + layout.item + " staging file", flushed.error()));
  }
  *file = UniqueFd();

  // A link put in place meanwhile is refused, and the staging file goes.
  if (auto checked = check_folder(layout.folders.back()); !checked) return failed(std::move(checked.error()));
  if (auto present = inspect_file(layout); !present) return failed(std::move(present.error()));
  if (auto renamed = rename_over(staging, layout.file()); !renamed) {
    return failed(os_error_text("Could not install the " + layout.item, renamed.error()));
  }
  // The rename is a change to the folder, so the folder needs its own flush to survive a crash. If
  // this step fails, an error is returned although the new file is already in place.
  if (auto flushed = flush_directory(folder); !flushed) {
    return failed(os_error_text("Could not flush the " + layout.folder_noun, flushed.error()));
  }
  return LoginItemStatus{true, true, false};
}

// Succeeds without changes when a folder or the file is missing, and creates no folders. The
// content is not compared, so a file that was edited by hand is removed too.
Status disable(const LoginItemLayout& layout) {
  auto present = file_present(layout);
  if (!present) return std::unexpected(std::move(present.error()));
  if (!*present) return disabled();
  if (auto removed = remove_name(layout.file()); !removed) {
    return std::unexpected(os_error_text("Could not remove the " + layout.item, removed.error()));
  }
  // Makes the removal survive a crash; an error here comes after the file has already lost its
  // name.
  if (auto flushed = flush_directory(layout.folders.back().path); !flushed) {
    return std::unexpected(os_error_text("Could not flush the " + layout.folder_noun, flushed.error()));
  }
  return disabled();
}

// The path may only be the one file this feature owns.
Check guard(const LoginItemLayout& layout, const fs::path& expected, const std::string& item) {
  // Both layout functions end with this check and pass a path built separately from the same base,
  // so a layout whose file() leads elsewhere is refused before anyone can act on it.
  if (same_components(layout.file(), expected)) {
    return {};
  }
  return std::unexpected("Launch-at-login may only modify the Vornix Workflow " + item + ".");
}

// Quotes one argument of an Exec line: inside double quotes, `"`, "`", "$" and "\" take a
// backslash, then the value's own escaping doubles every backslash; "%" becomes "%%".
std::string quote_exec_argument(std::string_view argument) {
  std::string quoted = "\"";
  for (char c : argument) {
    if (c == '"' || c == '`' || c == '$') {
      // Writes two backslashes: the value's unescaping leaves one, which then protects the
      // character inside the quotes. The path /opt/a$b becomes "/opt/a\\$b".
      quoted += "\\\\";
      quoted += c;
    } else if (c == '\\') {
      // Writes four backslashes for one: unescaping leaves two, and the quoting rule reduces those
      // to one.
      quoted += "\\\\\\\\";
    } else if (c == '%') {
      // A single "%" would start a field code such as %f.
      quoted += "%%";
    } else {
      quoted += c;
    }
  }
  quoted += '"';
  return quoted;
}

}  // namespace

std::expected<LoginItemLayout, std::string> launch_agent_layout(const fs::path& home) {
  const std::string id = build::kAppId;
  // Besides tying the build to this feature, the check fixes the text placed in the XML below,
  // which needs no escaping.
  if (id != kLoginItemAppId)
    return std::unexpected("The App bundle identifier must be " + std::string(kLoginItemAppId) + ".");
  if (!is_absolute_normalized(home))
    return std::unexpected(std::string("The user home directory is not an absolute normalized path."));
  LoginItemLayout layout;
  // Only the last folder may be missing and be created, with 0777 reduced by the umask. The first
  // two have no creation error text because walk_folders never creates them.
  layout.folders = {
      {home, "the user home directory", false, 0777, ""},
      {home / "Library", "the user Library directory", false, 0777, ""},
      {home / "Library" / "LaunchAgents", "the user LaunchAgents directory", true, 0777,
       "Could not create the LaunchAgents directory"},
  };
  layout.file_name = id + ".plist";
  layout.item = "LaunchAgent";
  layout.folder_noun = "LaunchAgents directory";
  // login_item_status compares this text byte for byte, so any change to it, even in spacing,
  // makes files written earlier count as different until the item is enabled again.
  layout.content =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
      "<plist version=\"1.0\">\n"
      "<dict>\n"
      "  <key>Label</key>\n"
      "  <string>" +
      id +
      "</string>\n"
      "  <key>ProgramArguments</key>\n"
      "  <array>\n"
      "    <string>/usr/bin/open</string>\n"
      "    <string>-gj</string>\n"
      "    <string>-b</string>\n"
      "    <string>" +
      id +
      "</string>\n"
      "  </array>\n"
      "  <key>RunAtLoad</key>\n"
      "  <true/>\n"
      "  <key>LimitLoadToSessionType</key>\n"
      "  <string>Aqua</string>\n"
      "</dict>\n"
      "</plist>\n";
  if (auto guarded = guard(layout, home / "Library" / "LaunchAgents" / (id + ".plist"), layout.item); !guarded) {
    return std::unexpected(std::move(guarded.error()));
  }
  return layout;
}

std::expected<LoginItemLayout, std::string> xdg_autostart_layout(const fs::path& home, const fs::path& config_dir,
                                                                 const fs::path& executable) {
  const std::string id = build::kAppId;
  if (id != kLoginItemAppId)
    return std::unexpected("The application identifier must be " + std::string(kLoginItemAppId) + ".");
  if (!is_absolute_normalized(home))
    return std::unexpected(std::string("The user home directory is not an absolute normalized path."));
  if (!is_absolute_normalized(config_dir)) {
    return std::unexpected(std::string("The user configuration directory is not an absolute normalized path."));
  }
  // The entry is UTF-8 text with one line per key: the path must be absolute, valid UTF-8
  // and free of control characters to be written faithfully.
  const std::string& program = executable.native();
  bool writable = program.starts_with('/') && unicode::is_valid_utf8(program);
  for (char32_t c : unicode::decode_utf8(program)) writable = writable && !unicode::is_control(c);
  if (!writable) {
    // The refused path may itself be invalid UTF-8, so the message carries a converted form.
    return std::unexpected("The application path cannot be written to the autostart entry: " +
                           unicode::to_valid_utf8(program));
  }
  LoginItemLayout layout;
  // The configuration directory may be created, private to the user, and then autostart inside it.
  // Only these two levels are made: if the parent of config_dir is missing, enabling fails with
  // the creation error.
  layout.folders = {
      {home, "the user home directory", false, 0777, ""},
      {config_dir, "the user configuration directory", true, 0700, "Could not create the configuration directory"},
      {config_dir / "autostart", "the user autostart directory", true, 0777,
       "Could not create the autostart directory"},
  };
  layout.file_name = id + ".desktop";
  layout.item = "autostart entry";
  layout.folder_noun = "autostart directory";
  // The program's path is part of the compared content, so an entry written for another location
  // of the program is reported as different. The --hidden option stands outside the quotes to
  // remain an argument of its own.
  layout.content = "[Desktop Entry]\nType=Application\nName=" + std::string(build::kProductName) +
                   "\nComment=" + std::string(kAutostartComment) + "\nExec=" + quote_exec_argument(program) +
                   " --hidden\nIcon=" + id +
                   "\nTerminal=false\n"
                   "X-GNOME-Autostart-enabled=true\n";
  if (auto guarded = guard(layout, config_dir / "autostart" / (id + ".desktop"), layout.item); !guarded) {
    return std::unexpected(std::move(guarded.error()));
  }
  return layout;
}

Status login_item_status(const LoginItemLayout& layout) {
  auto present = file_present(layout);
  if (!present) return std::unexpected(std::move(present.error()));
  if (!*present) return disabled();
  auto file = open_read_no_follow(layout.file());
  // The file can vanish after the check above, which counts as disabled. Any other failure to open
  // it, such as missing read permission, means that something is there which cannot be confirmed.
  if (!file) return file.error() == ENOENT ? disabled() : LoginItemStatus{true, false, true};
  auto content = read_all(file->get());
  if (!content) return LoginItemStatus{true, false, true};
  if (*content == layout.content) return LoginItemStatus{true, true, false};
  return LoginItemStatus{true, false, true};
}

// Both directions can be repeated: enabling again rewrites the file, and disabling with nothing
// there succeeds.
Status set_login_item(const LoginItemLayout& layout, bool enabled) {
  return enabled ? enable(layout) : disable(layout);
}

}  // namespace vornix::platform
