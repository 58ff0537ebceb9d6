#include "archive/zip_writer.h"

#include <zip.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <random>
#include <sstream>

#include <gtest/gtest.h>

#include "base/fs.h"

namespace larkwell {
namespace {

namespace fs = std::filesystem;

std::string file_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

struct Entry {
  std::string name;
  std::string bytes;
};

// Entries of every kind an archive holds: texts that compress well, names with and without
// non-ASCII letters, noise that does not compress (larger than deflate's window), one byte, an
// empty entry, and enough of them that several are compressed at once.
std::vector<Entry> sample_entries() {
  std::mt19937_64 random(88);
  std::string noise;
  for (int i = 0; i < 40000; ++i) {
    const std::uint64_t word = random();
    noise.append(reinterpret_cast<const char*>(&word), sizeof word);
  }
  std::string text;
  for (int i = 0; i < 3000; ++i)
    text += "{\"title\":\"第 " + std::to_string(i) + " 件事：回电话\",\"note\":\"带上合同\"},";
  std::vector<Entry> entries = {{"tasks.json", text},
                                {"使用说明.txt", "Larkwell 备份使用说明\r\n"},
                                {"attachments/noise.png", noise},
                                {"attachments/one.txt", "x"},
                                {"attachments/empty.txt", ""}};
  for (int i = 0; i < 12; ++i)
    entries.push_back(
        {"attachments/报价单 (" + std::to_string(i) + ").txt", text.substr(0, 20000 + 997 * i)});
  return entries;
}

// The archive as libzip writes it when it compresses each entry itself, with the writer's settings.
void write_with_libzip(const fs::path& path, const std::vector<Entry>& entries) {
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_EXCL, &error);
  ASSERT_NE(archive, nullptr);
  for (const Entry& e : entries) {
    zip_source_t* source = zip_source_buffer(archive, e.bytes.data(), e.bytes.size(), 0);
    ASSERT_NE(source, nullptr);
    const zip_int64_t index = zip_file_add(archive, e.name.c_str(), source, ZIP_FL_ENC_UTF_8);
    ASSERT_GE(index, 0);
    const auto i = static_cast<zip_uint64_t>(index);
    ASSERT_EQ(zip_set_file_compression(archive, i, ZIP_CM_DEFLATE, 6), 0);
    ASSERT_EQ(zip_file_set_dostime(archive, i, 0x0000, 0x0021, 0), 0);
    ASSERT_EQ(zip_file_set_external_attributes(archive, i, 0, ZIP_OPSYS_UNIX, 0100644u << 16), 0);
  }
  ASSERT_EQ(zip_close(archive), 0) << zip_strerror(archive);
}

class ZipWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto made = TempDir::create("zip-writer-test-");
    ASSERT_TRUE(made.ok()) << made.message();
    dir = std::move(made).value();
  }
  fs::path path(const char* name) const { return dir.path() / name; }

  TempDir dir;
};

// Entries compressed on workers, given as bytes or read by providers, or deflated while their text
// is written in parts, make the archive libzip writes itself, byte for byte: a backup written now
// is the one written before.
TEST_F(ZipWriterTest, TheArchiveIsLibzipsOwn) {
  const std::vector<Entry> entries = sample_entries();
  write_with_libzip(path("libzip.zip"), entries);
  enum class Given { bytes, providers, parts };
  for (const Given given : {Given::bytes, Given::providers, Given::parts}) {
    const char* name = given == Given::bytes ? "bytes" : given == Given::providers ? "providers" : "parts";
    SCOPED_TRACE(name);
    const fs::path ours = dir.path() / (std::string(name) + ".zip");
    auto fd = create_exclusive(ours);
    ASSERT_TRUE(fd.ok()) << fd.message();
    auto zip = ZipWriter::start(fd->get());
    ASSERT_TRUE(zip.ok()) << zip.message();
    for (const Entry& e : entries) {
      Status added;
      if (given == Given::providers) {
        added = zip->add_later(
            e.name, e.bytes.size(), [&e]() -> Result<std::string> { return e.bytes; }, "changed");
      } else if (given == Given::parts && !e.bytes.empty()) {
        // Parts of every size, the first of a single byte, as a text is written while it deflates.
        DeflatingEntry deflating;
        for (std::size_t at = 0, n = 1; at < e.bytes.size(); at += n, n = n * 7 + 3)
          deflating.write(e.bytes.substr(at, n));
        added = zip->add_deflating(e.name, std::move(deflating));
      } else {
        added = zip->add(e.name, e.bytes);
      }
      ASSERT_TRUE(added.ok()) << added.message();
    }
    Status finished = zip->finish();
    ASSERT_TRUE(finished.ok()) << finished.message();
    EXPECT_TRUE(file_bytes(ours) == file_bytes(path("libzip.zip")));
  }
}

// However the workers finish, the failure reported is the first failing entry's in archive order,
// and an entry's own failure comes before its check in order.
TEST_F(ZipWriterTest, TheFirstFailingEntryInOrderIsReported) {
  const struct {
    const char* name;
    int failing_read;     // the entry whose bytes cannot be read, -1 for none
    int changed;          // the entry whose bytes have another length
    int failing_reached;  // the entry whose check in order fails
    const char* message;
  } cases[] = {
      {"a read", 7, -1, -1, "read 7"},
      {"the earlier of a change and a read", 9, 3, -1, "changed 3"},
      {"a read before a check", 4, -1, 5, "read 4"},
      {"a check before a read", 6, -1, 2, "reached 2"},
      {"an entry's own failure before its check", 5, -1, 5, "read 5"},
      {"none", -1, -1, -1, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path target = dir.path() / (std::string(c.name) + ".zip");
    auto fd = create_exclusive(target);
    ASSERT_TRUE(fd.ok());
    auto zip = ZipWriter::start(fd->get());
    ASSERT_TRUE(zip.ok());
    for (int i = 0; i < 12; ++i) {
      const std::string bytes(1000 + i, static_cast<char>('a' + i));
      auto provide = [&, i, bytes]() -> Result<std::string> {
        if (i == c.failing_read) return fail("read " + std::to_string(i));
        if (i == c.changed) return bytes + "more";
        return bytes;
      };
      auto reached = [&, i]() -> Status {
        if (i == c.failing_reached) return fail("reached " + std::to_string(i));
        return {};
      };
      ASSERT_TRUE(zip->add_later("e" + std::to_string(i), bytes.size(), provide,
                                 "changed " + std::to_string(i), reached)
                      .ok());
    }
    Status finished = zip->finish();
    EXPECT_EQ(finished.ok() ? std::string() : finished.message(), c.message);
  }
}

// Entries are read ahead of the writing only so far: what was read and not yet written stays
// within the bound (64 MiB, here 64 entries of 1 MiB).
TEST_F(ZipWriterTest, ReadingAheadIsBounded) {
  auto fd = create_exclusive(path("bounded.zip"));
  ASSERT_TRUE(fd.ok());
  auto zip = ZipWriter::start(fd->get());
  ASSERT_TRUE(zip.ok());
  std::atomic<int> read{0}, written{0}, most_ahead{0};
  const std::string mib(1 << 20, 'm');
  for (int i = 0; i < 160; ++i) {
    auto provide = [&]() -> Result<std::string> {
      const int ahead = ++read - written;
      int seen = most_ahead;
      while (ahead > seen && !most_ahead.compare_exchange_weak(seen, ahead)) {
      }
      return mib;
    };
    auto reached = [&]() -> Status {
      ++written;
      return {};
    };
    ASSERT_TRUE(zip->add_later("m" + std::to_string(i), mib.size(), provide, "changed", reached).ok());
  }
  ASSERT_TRUE(zip->finish().ok());
  EXPECT_EQ(written, 160);
  EXPECT_LE(most_ahead, 64);
}

}  // namespace
}  // namespace larkwell
