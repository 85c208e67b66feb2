/*
 * Builds the names of staging files and reads the process id back out of them. staging_name writes
 * the format that staging_owner parses, and both start from staging_prefix, so a change to one
 * must be matched in the other. The shortened target name depends on the target name alone, which
 * lets a later process find the files of an earlier one.
 */
#include "engine/staging_names.hpp"

#include <unistd.h>

#include <atomic>
#include <charconv>
#include <random>

#include "core/digest.hpp"

namespace vornix {
namespace {

// Atomic so that threads draw different numbers; each process starts again at 0.
std::atomic<std::uint64_t> staging_sequence{0};

// Target names longer than this are cut (at a UTF-8 character boundary) and marked with the
// start of the whole name's digest, so the longest staging name stays below 255 bytes.
constexpr std::size_t kMaxNamePart = 120;

std::string name_part(std::string_view name) {
  if (name.size() <= kMaxNamePart) return std::string(name);
  // Leaves room for "~" and eight digest digits: 111 + 9 = 120. If the cut falls inside a
  // multi-byte character, the loop moves it back to drop that character whole.
  std::size_t cut = kMaxNamePart - 9;
  while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
  return std::string(name.substr(0, cut)) + "~" + sha256_hex(name).substr(0, 8);
}

std::string_view kind_text(StagingKind kind) {
  return kind == StagingKind::Plain ? ".vornix-write-" : ".vornix-conditional-";
}

bool all_digits(std::string_view text) {
  // The empty case needs its own test, since a search in empty text finds no wrong character.
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

std::string random_hex8() {
  static thread_local std::mt19937 bits{std::random_device{}()};
  static constexpr char kHex[] = "0123456789abcdef";
  auto value = static_cast<std::uint32_t>(bits());
  std::string out(8, '0');
  // Takes the lowest four bits first, so 0x1A gives "a1000000".
  for (char& c : out) {
    c = kHex[value & 0xF];
    value >>= 4;
  }
  return out;
}

}  // namespace

std::uint64_t next_staging_number() { return staging_sequence.fetch_add(1); }

std::string staging_prefix(std::string_view target_name, StagingKind kind) {
  return "." + name_part(target_name) + std::string(kind_text(kind));
}

std::string staging_name(std::string_view target_name, StagingKind kind, std::uint64_t sequence) {
  return staging_prefix(target_name, kind) + std::to_string(::getpid()) + "-" + std::to_string(sequence) + "-" +
         random_hex8() + ".tmp";
}

std::optional<pid_t> staging_owner(std::string_view name, std::string_view target_name) {
  if (!name.ends_with(".tmp")) return std::nullopt;
  for (StagingKind kind : {StagingKind::Plain, StagingKind::Conditional}) {
    const std::string prefix = staging_prefix(target_name, kind);
    if (!name.starts_with(prefix)) continue;
    // The 4 is the length of ".tmp". The prefix ends in "-", so it cannot overlap that suffix and
    // the length does not wrap below zero.
    std::string_view rest = name.substr(prefix.size(), name.size() - prefix.size() - 4);
    // pid "-" sequence, then "-" random digits in the current form.
    const std::size_t dash = rest.find('-');
    if (dash == std::string_view::npos) return std::nullopt;
    const std::string_view pid_text = rest.substr(0, dash);
    rest.remove_prefix(dash + 1);
    const std::size_t second = rest.find('-');
    // Without a second dash this takes all that remains, which is the form without random digits.
    // "41-7-0a1b2c3d" and "41-7" both yield process 41.
    const std::string_view sequence = rest.substr(0, second);
    if (!all_digits(pid_text) || !all_digits(sequence)) return std::nullopt;
    if (second != std::string_view::npos) {
      const std::string_view random = rest.substr(second + 1);
      if (random.size() != 8 || random.find_first_not_of("0123456789abcdef") != std::string_view::npos) {
        return std::nullopt;
      }
    }
    pid_t pid = 0;
    const auto parsed = std::from_chars(pid_text.data(), pid_text.data() + pid_text.size(), pid);
    // Digits too large for pid_t fail in from_chars and are refused, as is 0.
    if (parsed.ec != std::errc() || pid <= 0) return std::nullopt;
    return pid;
  }
  return std::nullopt;
}

// Lacks the ".tmp" ending that staging_owner() requires, so a sweep does not take the kept copy
// for a leftover.
std::string recovered_copy_name(std::string_view target_name) { return name_part(target_name) + ".vornix-recovered"; }

}  // namespace vornix
