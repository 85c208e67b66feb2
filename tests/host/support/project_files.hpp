// A private home with a projects root below it, for the tests of the file layer: HOME points
// into a fresh temporary folder, the umask is fixed, and small helpers plant files, links
// and hard links.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_home.hpp"

namespace vornix::test {

// Sets the process umask for the life of the object.
class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask) : saved_(::umask(mask)) {}
  ~ScopedUmask() { ::umask(saved_); }
  ScopedUmask(const ScopedUmask&) = delete;
  ScopedUmask& operator=(const ScopedUmask&) = delete;

 private:
  mode_t saved_;
};

class ProjectFilesTest : public TempHomeTest {
 protected:
  ProjectFilesTest() {
    env_.unset("USERPROFILE");
    env_.unset("HOMEDRIVE");
    env_.unset("HOMEPATH");
    std::filesystem::create_directories(root());
  }

  std::filesystem::path root() const { return home() / "VornixProjects"; }
  static constexpr const char* kRootText = "~/VornixProjects";

  // Names in a folder (not recursive), sorted.
  static std::vector<std::string> names_in(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  static mode_t permission_bits(const std::filesystem::path& path) {
    struct stat st {};
    ::lstat(path.c_str(), &st);
    return st.st_mode & 07777;
  }

  static ino_t inode_of(const std::filesystem::path& path) {
    struct stat st {};
    ::lstat(path.c_str(), &st);
    return st.st_ino;
  }

  static bool is_link(const std::filesystem::path& path) {
    return std::filesystem::is_symlink(std::filesystem::symlink_status(path));
  }

  static Json bytes_json(std::string_view text) {
    Json out = Json::array();
    for (char c : text) out.push_back(static_cast<unsigned char>(c));
    return out;
  }

  ScopedUmask umask_{022};
};

}  // namespace vornix::test
