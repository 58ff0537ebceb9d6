#pragma once
// The program's file version as a Windows version resource holds it: the fixed version block
// (VS_FIXEDFILEINFO, 52 bytes of little-endian 32-bit words). An ELF program carries the same
// block as the descriptor of a note of our own, so that the install guard reads one format from
// either kind of file.
//
// A program gets its note with one line in a source file linked into it (not into a library,
// whose unreferenced objects the linker drops):
//   LARKWELL_VERSION_NOTE("0.2.17");

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace larkwell {

inline constexpr std::uint32_t kFixedVersionSignature = 0xFEEF04BD;
inline constexpr std::size_t kFixedVersionBlockSize = 52;
// The note's owner name and type; the section name is the one the macro below uses.
inline constexpr std::string_view kVersionNoteOwner = "Larkwell";
inline constexpr std::uint32_t kVersionNoteType = 1;

struct FileVersion {
  std::uint16_t major = 0, minor = 0, patch = 0, build = 0;
  // The two words of the block: major and minor, then patch and build.
  constexpr std::uint32_t high() const { return (std::uint32_t{major} << 16) | minor; }
  constexpr std::uint32_t low() const { return (std::uint32_t{patch} << 16) | build; }
};

// "0.2.17" or "0.2.17.3": three or four decimal numbers of 0 to 65535; nothing for anything else.
constexpr std::optional<FileVersion> parse_file_version(std::string_view text) {
  std::uint16_t parts[4] = {0, 0, 0, 0};
  std::size_t count = 0;
  std::size_t i = 0;
  while (true) {
    if (count == 4 || i >= text.size() || text[i] < '0' || text[i] > '9') return std::nullopt;
    std::uint32_t value = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
      value = value * 10 + static_cast<std::uint32_t>(text[i] - '0');
      if (value > 0xFFFF) return std::nullopt;
      ++i;
    }
    parts[count++] = static_cast<std::uint16_t>(value);
    if (i == text.size()) break;
    if (text[i] != '.') return std::nullopt;
    ++i;
  }
  if (count < 3) return std::nullopt;
  return FileVersion{parts[0], parts[1], parts[2], parts[3]};
}

// The fields of a fixed version block that readers use.
struct FixedVersionInfo {
  std::uint32_t signature = 0;
  std::uint32_t file_version_ms = 0;
  std::uint32_t file_version_ls = 0;
};

// Reads the first 52 bytes of `block`; nothing when it is shorter or its signature is wrong.
std::optional<FixedVersionInfo> read_fixed_version_block(std::string_view block);

// An ELF note: header words in the file's own byte order, the owner name padded to 4 bytes, the
// block in little-endian order whatever the machine.
struct VersionNote {
  std::uint32_t owner_size;
  std::uint32_t descriptor_size;
  std::uint32_t type;
  char owner[12];
  unsigned char block[kFixedVersionBlockSize];
};

constexpr VersionNote make_version_note(FileVersion version) {
  VersionNote note{static_cast<std::uint32_t>(kVersionNoteOwner.size() + 1),
                   static_cast<std::uint32_t>(kFixedVersionBlockSize),
                   kVersionNoteType,
                   {},
                   {}};
  for (std::size_t i = 0; i < kVersionNoteOwner.size(); ++i) note.owner[i] = kVersionNoteOwner[i];
  const std::uint32_t words[13] = {
      kFixedVersionSignature,
      0x00010000,  // structure version 1.0
      version.high(),
      version.low(),  // file version
      version.high(),
      version.low(),  // product version
      0x3F,           // flags mask
      0,              // flags
      0,              // operating system: not a Windows build
      1,              // file type: application
      0,              // subtype
      0,
      0,  // date
  };
  for (std::size_t w = 0; w < 13; ++w) {
    for (std::size_t b = 0; b < 4; ++b)
      note.block[w * 4 + b] = static_cast<unsigned char>(words[w] >> (8 * b));
  }
  return note;
}

consteval VersionNote version_note_of(std::string_view text) {
  const std::optional<FileVersion> version = parse_file_version(text);
  if (!version) throw "not a file version";  // stops the build
  return make_version_note(*version);
}

}  // namespace larkwell

#define LARKWELL_VERSION_NOTE(version_text)                      \
  [[gnu::used, gnu::section(".note.larkwell.version")]] alignas( \
      4) constexpr ::larkwell::VersionNote larkwell_version_note = ::larkwell::version_note_of(version_text)
