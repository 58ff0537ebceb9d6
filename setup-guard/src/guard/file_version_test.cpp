#include "guard/file_version.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "base/version_note.h"
#include "test_support/guard_fixture.h"
#include "test_support/program_run.h"

namespace larkwell::guard {
namespace {

namespace fs = std::filesystem;

void put(std::string& bytes, std::size_t at, std::uint32_t value, std::size_t width) {
  if (bytes.size() < at + width) bytes.resize(at + width, '\0');
  for (std::size_t i = 0; i < width; ++i) bytes[at + i] = static_cast<char>(value >> (8 * i));
}

struct PeShape {
  FileVersion version{0, 2, 13, 0};
  bool pe32_plus = true;
  std::uint32_t value_length = 52;
  bool good_signature = true;
};

// A PE file of one section that holds a version resource (type 16, name 1, language 0x409).
std::string pe_file(const PeShape& shape) {
  std::string b(0x200, '\0');
  b[0] = 'M';
  b[1] = 'Z';
  const std::size_t pe = 0x40;
  put(b, 0x3C, pe, 4);
  std::memcpy(b.data() + pe, "PE\0\0", 4);
  put(b, pe + 4, 0x8664, 2);
  put(b, pe + 6, 1, 2);  // one section
  const std::uint32_t optional_size = shape.pe32_plus ? 240 : 224;
  put(b, pe + 20, optional_size, 2);
  const std::size_t opt = pe + 24;
  put(b, opt, shape.pe32_plus ? 0x20B : 0x10B, 2);
  const std::size_t count_at = shape.pe32_plus ? 108 : 92;
  put(b, opt + count_at, 16, 4);
  put(b, opt + count_at + 4 + 16, 0x1000, 4);  // the resource directory's address
  put(b, opt + count_at + 4 + 20, 0x200, 4);
  const std::size_t section = opt + optional_size;
  std::memcpy(b.data() + section, ".rsrc", 5);
  put(b, section + 8, 0x200, 4);
  put(b, section + 12, 0x1000, 4);
  put(b, section + 16, 0x200, 4);
  put(b, section + 20, 0x200, 4);

  std::string r(0x200, '\0');
  auto directory = [&](std::size_t at, std::uint32_t id, std::uint32_t target) {
    put(r, at + 14, 1, 2);
    put(r, at + 16, id, 4);
    put(r, at + 20, target, 4);
  };
  directory(0x00, 16, 0x80000000u | 0x18);
  directory(0x18, 1, 0x80000000u | 0x30);
  directory(0x30, 0x409, 0x48);
  const std::u16string key = u"VS_VERSION_INFO";
  const std::uint32_t total = 40 + shape.value_length;
  put(r, 0x48, 0x1000 + 0x58, 4);
  put(r, 0x4C, total, 4);
  put(r, 0x58, total, 2);
  put(r, 0x5A, shape.value_length, 2);
  for (std::size_t i = 0; i < key.size(); ++i) put(r, 0x58 + 6 + i * 2, key[i], 2);
  VersionNote note = make_version_note(shape.version);
  if (!shape.good_signature) note.block[0] = 0;
  std::memcpy(r.data() + 0x58 + 40, note.block, std::min<std::size_t>(shape.value_length, sizeof note.block));
  return b + r;
}

TEST(FileVersion, ReadsTheNoteOfTheRealProgram) {
  const std::optional<std::string> data = read_version_data(test::desktop_program());
  ASSERT_TRUE(data);
  const VersionNote expected = version_note_of("0.2.17");
  EXPECT_EQ(*data, std::string(reinterpret_cast<const char*>(expected.block), sizeof expected.block));
  EXPECT_TRUE(supports_safe_exit(test::desktop_program()));
}

TEST(FileVersion, TellsOldProgramsFromNewOnes) {
  EXPECT_FALSE(supports_safe_exit(testing::sleeper_old()));  // 0.2.12.9
  EXPECT_TRUE(supports_safe_exit(testing::sleeper_new()));   // 0.2.13.0

  testing::GuardSandbox box;
  const fs::path plain = box.root() / "no-note";
  fs::copy_file("/bin/true", plain);
  EXPECT_FALSE(read_version_data(plain.string()));
  EXPECT_FALSE(supports_safe_exit(plain.string()));
  EXPECT_FALSE(supports_safe_exit((box.root() / "missing").string()));
  EXPECT_FALSE(supports_safe_exit((box.install() / "uninstall.exe").string()));  // text
  EXPECT_FALSE(supports_safe_exit(box.install().string()));
}

TEST(FileVersion, ReadsTheVersionResourceOfPeFiles) {
  struct Case {
    std::string_view what;
    PeShape shape;
    bool supported;
  };
  const Case cases[] = {
      {"0.2.13.0", {{0, 2, 13, 0}}, true},
      {"0.2.13.0 in a 32-bit file", {{0, 2, 13, 0}, false}, true},
      {"0.2.12.65535", {{0, 2, 12, 65535}}, false},
      {"0.3.0.0", {{0, 3, 0, 0}}, true},
      {"1.0.0.0", {{1, 0, 0, 0}}, true},
      {"0.1.99.0", {{0, 1, 99, 0}}, false},
      {"a value of 51 bytes", {{0, 2, 13, 0}, true, 51}, false},
      {"a wrong signature", {{0, 2, 13, 0}, true, 52, false}, false},
  };
  testing::GuardSandbox box;
  const fs::path file = box.root() / "program.exe";
  for (const Case& c : cases) {
    testing::write_file(file, pe_file(c.shape));
    EXPECT_EQ(supports_safe_exit(file.string()), c.supported) << c.what;
  }
  // Cut short anywhere before the block ends: no version, and no read outside the file.
  const std::string whole = pe_file({});
  for (std::size_t size :
       {std::size_t{2}, std::size_t{0x50}, std::size_t{0x200}, std::size_t{0x250}, whole.size() - 400}) {
    testing::write_file(file, whole.substr(0, size));
    EXPECT_FALSE(supports_safe_exit(file.string())) << size;
  }
}

}  // namespace
}  // namespace larkwell::guard
