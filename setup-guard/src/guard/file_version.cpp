#include "guard/file_version.h"

#include <fcntl.h>
#include <gelf.h>
#include <libelf.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string_view>

#include "base/fs.h"
#include "base/version_note.h"

namespace larkwell::guard {

namespace {

constexpr std::size_t kVersionDataLimit = 1024 * 1024;

std::optional<std::string> find_version_note(Elf_Data* data) {
  if (!data || !data->d_buf) return std::nullopt;
  const auto* bytes = static_cast<const char*>(data->d_buf);
  std::size_t offset = 0;
  GElf_Nhdr header;
  std::size_t name_offset = 0, descriptor_offset = 0;
  while (offset < data->d_size) {
    const std::size_t next = gelf_getnote(data, offset, &header, &name_offset, &descriptor_offset);
    if (next == 0) break;
    if (header.n_type == kVersionNoteType && header.n_namesz == kVersionNoteOwner.size() + 1 &&
        std::memcmp(bytes + name_offset, kVersionNoteOwner.data(), kVersionNoteOwner.size()) == 0 &&
        bytes[name_offset + kVersionNoteOwner.size()] == '\0') {
      return std::string(bytes + descriptor_offset, header.n_descsz);
    }
    offset = next;
  }
  return std::nullopt;
}

std::optional<std::string> elf_version_data(int fd) {
  if (::elf_version(EV_CURRENT) == EV_NONE) return std::nullopt;
  Elf* elf = ::elf_begin(fd, ELF_C_READ, nullptr);
  if (!elf) return std::nullopt;
  std::optional<std::string> found;
  if (::elf_kind(elf) == ELF_K_ELF) {
    for (Elf_Scn* section = ::elf_nextscn(elf, nullptr); section && !found;
         section = ::elf_nextscn(elf, section)) {
      GElf_Shdr header;
      if (::gelf_getshdr(section, &header) && header.sh_type == SHT_NOTE)
        found = find_version_note(::elf_getdata(section, nullptr));
    }
    // A file stripped of its section headers still has the notes' segment.
    std::size_t count = 0;
    if (!found && ::elf_getphdrnum(elf, &count) == 0) {
      for (std::size_t i = 0; i < count && !found; ++i) {
        GElf_Phdr header;
        if (::gelf_getphdr(elf, static_cast<int>(i), &header) && header.p_type == PT_NOTE) {
          found = find_version_note(::elf_getdata_rawchunk(elf, static_cast<int64_t>(header.p_offset),
                                                           header.p_filesz, ELF_T_NHDR));
        }
      }
    }
  }
  ::elf_end(elf);
  return found;
}

// --- PE files: the version resource (type 16, name 1, first language) --------------------------

class PeFile {
 public:
  explicit PeFile(int fd, off_t size) : fd_(fd), size_(static_cast<std::uint64_t>(size)) {}

  std::optional<std::string> read(std::uint64_t offset, std::size_t length) const {
    if (offset > size_ || length > size_ - offset) return std::nullopt;
    std::string out(length, '\0');
    std::size_t got = 0;
    while (got < length) {
      const ssize_t n = ::pread(fd_, out.data() + got, length - got, static_cast<off_t>(offset + got));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return std::nullopt;
      got += static_cast<std::size_t>(n);
    }
    return out;
  }

 private:
  int fd_;
  std::uint64_t size_;
};

std::uint32_t le(std::string_view bytes, std::size_t at, std::size_t width) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < width; ++i)
    value |= std::uint32_t{static_cast<unsigned char>(bytes[at + i])} << (8 * i);
  return value;
}

struct Section {
  std::uint32_t address, raw_size, raw_offset;
};

struct ResourceSection {
  std::uint32_t base_address = 0;
  std::vector<Section> sections;

  // The file offset of `length` bytes at `address`, inside one section's raw data.
  std::optional<std::uint64_t> offset_of(std::uint32_t address, std::uint32_t length) const {
    for (const Section& s : sections) {
      if (address >= s.address && std::uint64_t{address} + length <= std::uint64_t{s.address} + s.raw_size) {
        return std::uint64_t{s.raw_offset} + (address - s.address);
      }
    }
    return std::nullopt;
  }
};

// The entry of one resource directory with the wanted id (any id when none is given): its
// offset, with the high bit telling a sub-directory.
std::optional<std::uint32_t> directory_entry(const PeFile& file, const ResourceSection& rs,
                                             std::uint32_t directory,
                                             std::optional<std::uint32_t> wanted_id) {
  const auto header_at = rs.offset_of(rs.base_address + directory, 16);
  if (!header_at) return std::nullopt;
  const auto header = file.read(*header_at, 16);
  if (!header) return std::nullopt;
  const std::uint32_t named = le(*header, 12, 2), ids = le(*header, 14, 2);
  const std::uint32_t total = named + ids;
  const auto entries_at = rs.offset_of(rs.base_address + directory + 16, total * 8);
  if (!entries_at) return std::nullopt;
  const auto entries = file.read(*entries_at, total * 8);
  if (!entries) return std::nullopt;
  for (std::uint32_t i = 0; i < total; ++i) {
    const std::uint32_t name = le(*entries, i * 8, 4), target = le(*entries, i * 8 + 4, 4);
    const bool is_id = (name & 0x80000000u) == 0;
    if (!wanted_id || (is_id && name == *wanted_id)) return target;
  }
  return std::nullopt;
}

std::optional<std::string> pe_version_data(const PeFile& file) {
  const auto dos = file.read(0, 64);
  if (!dos || dos->compare(0, 2, "MZ") != 0) return std::nullopt;
  const std::uint32_t pe_at = le(*dos, 0x3C, 4);
  const auto coff = file.read(pe_at, 24);
  if (!coff || coff->compare(0, 4, std::string_view("PE\0\0", 4)) != 0) return std::nullopt;
  const std::uint32_t section_count = le(*coff, 6, 2), optional_size = le(*coff, 20, 2);
  const auto optional = file.read(std::uint64_t{pe_at} + 24, optional_size);
  if (!optional || optional_size < 2) return std::nullopt;
  const std::uint32_t magic = le(*optional, 0, 2);
  const std::size_t count_at = magic == 0x10B ? 92 : magic == 0x20B ? 108 : 0;
  if (count_at == 0 || optional_size < count_at + 4) return std::nullopt;
  const std::uint32_t directories = le(*optional, count_at, 4);
  const std::size_t resource_at = count_at + 4 + 2 * 8;  // the third data directory
  if (directories < 3 || optional_size < resource_at + 8) return std::nullopt;

  ResourceSection rs;
  rs.base_address = le(*optional, resource_at, 4);
  if (rs.base_address == 0) return std::nullopt;
  const auto table = file.read(std::uint64_t{pe_at} + 24 + optional_size, std::size_t{section_count} * 40);
  if (!table) return std::nullopt;
  for (std::uint32_t i = 0; i < section_count; ++i) {
    rs.sections.push_back(
        {le(*table, i * 40 + 12, 4), le(*table, i * 40 + 16, 4), le(*table, i * 40 + 20, 4)});
  }

  constexpr std::uint32_t kSubdirectory = 0x80000000u;
  const auto type = directory_entry(file, rs, 0, 16);
  if (!type || !(*type & kSubdirectory)) return std::nullopt;
  const auto name = directory_entry(file, rs, *type & ~kSubdirectory, 1);
  if (!name || !(*name & kSubdirectory)) return std::nullopt;
  const auto language = directory_entry(file, rs, *name & ~kSubdirectory, std::nullopt);
  if (!language || (*language & kSubdirectory)) return std::nullopt;
  const auto leaf_at = rs.offset_of(rs.base_address + *language, 16);
  if (!leaf_at) return std::nullopt;
  const auto leaf = file.read(*leaf_at, 16);
  if (!leaf) return std::nullopt;
  const std::uint32_t data_address = le(*leaf, 0, 4), data_size = le(*leaf, 4, 4);
  if (data_size == 0 || data_size > kVersionDataLimit) return std::nullopt;
  const auto data_at = rs.offset_of(data_address, data_size);
  if (!data_at) return std::nullopt;
  return file.read(*data_at, data_size);
}

// The value of the root block of a VS_VERSIONINFO: after its length, value length, type, the key
// "VS_VERSION_INFO" and the padding to 4 bytes.
std::optional<std::string> pe_fixed_block(std::string_view data) {
  constexpr std::u16string_view key = u"VS_VERSION_INFO";
  constexpr std::size_t value_at = (6 + (key.size() + 1) * 2 + 3) / 4 * 4;
  if (data.size() < value_at) return std::nullopt;
  const std::size_t length = le(data, 0, 2), value_length = le(data, 2, 2);
  for (std::size_t i = 0; i <= key.size(); ++i) {
    const char16_t want = i < key.size() ? key[i] : u'\0';
    if (le(data, 6 + i * 2, 2) != want) return std::nullopt;
  }
  if (length > data.size() || value_at + value_length > length) return std::nullopt;
  return std::string(data.substr(value_at, value_length));
}

struct VersionData {
  std::string bytes;
  bool from_pe = false;
};

std::optional<VersionData> read_version(const std::string& program_path) {
  Result<UniqueFd> file = open_file(program_path, O_RDONLY);
  if (!file) return std::nullopt;
  struct stat st {};
  if (::fstat(file->get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  char magic[4] = {};
  if (::pread(file->get(), magic, sizeof magic, 0) != static_cast<ssize_t>(sizeof magic)) return std::nullopt;
  VersionData out;
  std::optional<std::string> data;
  if (std::memcmp(magic,
                  "\x7F"
                  "ELF",
                  4) == 0) {
    data = elf_version_data(file->get());
  } else if (std::memcmp(magic, "MZ", 2) == 0) {
    data = pe_version_data(PeFile(file->get(), st.st_size));
    out.from_pe = true;
  }
  if (!data || data->empty() || data->size() > kVersionDataLimit) return std::nullopt;
  out.bytes = std::move(*data);
  return out;
}

}  // namespace

std::optional<std::string> read_version_data(const std::string& program_path) {
  std::optional<VersionData> data = read_version(program_path);
  if (!data) return std::nullopt;
  return std::move(data->bytes);
}

bool supports_safe_exit(const std::string& program_path) {
  const std::optional<VersionData> data = read_version(program_path);
  if (!data) return false;
  // An ELF note holds the fixed block itself; a PE resource holds it as its root block's value.
  const std::optional<std::string> block = data->from_pe ? pe_fixed_block(data->bytes) : data->bytes;
  if (!block) return false;
  const std::optional<FixedVersionInfo> info = read_fixed_version_block(*block);
  if (!info) return false;
  return info->file_version_ms > 2 || (info->file_version_ms == 2 && info->file_version_ls >= 0xD0000);
}

}  // namespace larkwell::guard
