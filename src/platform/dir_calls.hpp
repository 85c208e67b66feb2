// File-system calls relative to a held directory handle, named for what they guarantee. A
// name is one path component; a relative path may hold several. No call follows a symbolic
// link unless it says so, so a checked folder cannot be swapped for a link between the check
// and the use. Every call answers the system's error number on failure.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>
#include <vector>

#include "platform/fs_calls.hpp"

namespace vornix::platform {

// Opens a directory (read-only, close-on-exec); a symbolic link at the last name fails.
SysResult<UniqueFd> open_directory(const std::filesystem::path& path);

// Opens the directory `relative` below `dir`, reached without any symbolic link and without
// leaving `dir` ("." opens `dir` again).
SysResult<UniqueFd> open_directory_beneath(int dir, const std::string& relative);

// Opens `relative` below `dir` as a location only (O_PATH), reached without any symbolic link
// and without leaving `dir`.
SysResult<UniqueFd> open_location_beneath_no_links(int dir, const std::string& relative);

// Opens `name` in `dir` read-only; a link there fails.
SysResult<UniqueFd> open_read_at(int dir, const std::string& name);

// Opens `name` in `dir` for reading and appending, creating it when absent (0666 reduced by
// the umask); a link there fails.
SysResult<UniqueFd> open_append_at(int dir, const std::string& name);

// Opens `relative` below `dir` as a location only (O_PATH), following symbolic links as long
// as every step of the resolution stays below `dir` (EXDEV when one leaves it).
SysResult<UniqueFd> open_location_beneath(int dir, const std::string& relative);

// Creates the file `name` in `dir`, which must not exist yet (no name, link or dangling link
// there); read-write, close-on-exec, with `mode` reduced by the umask.
SysResult<UniqueFd> create_file_at(int dir, const std::string& name, mode_t mode);

// Opens `name` in `dir` read-write, creating it when absent; a link there fails.
SysResult<UniqueFd> open_or_create_file_at(int dir, const std::string& name, mode_t mode);

// Takes the exclusive advisory lock of an open file without waiting (EWOULDBLOCK when held).
SysStatus lock_exclusive_now(int fd);

SysStatus make_directory_at(int dir, const std::string& name, mode_t mode);
SysStatus make_symlink_at(const std::string& target, int dir, const std::string& name);
SysResult<std::string> read_symlink_at(int dir, const std::string& name);
// Status of the name itself (a link is reported as a link).
SysResult<struct stat> status_at(int dir, const std::string& name);

// Moves `from` over `to` in one step, replacing what `to` names (never following a link).
SysStatus rename_over_at(int dir, const std::string& from, const std::string& to);
// Moves `from` to `to`, which must not exist yet.
SysStatus rename_without_replacing_at(int dir, const std::string& from, const std::string& to);

// Gives the file `existing` in `dir` the second name `name` there; never replaces a name and
// never follows a link at `existing`.
SysStatus link_at(int dir, const std::string& existing, const std::string& name);

// Swaps the two names in `dir` in one step (EINVAL where the file system cannot).
SysStatus exchange_at(int dir, const std::string& a, const std::string& b);

// Removes a name that is not a directory.
SysStatus remove_name_at(int dir, const std::string& name);
// Removes a name and, when it is a directory, everything below it; links are removed, never
// followed. A missing name is success.
SysStatus remove_tree_at(int dir, const std::string& name);

// The names in a directory, without "." and "..".
SysResult<std::vector<std::string>> names_in_directory(int dir);

// Moves an open file's read and write offset back to its start.
SysStatus rewind_file(int fd);

}  // namespace vornix::platform
