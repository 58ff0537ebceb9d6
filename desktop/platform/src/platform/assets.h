#pragma once
// The embedded front-end files: a table of Brotli-compressed entries keyed by URL path, and the
// rules by which a page's request finds one.

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace larkwell::platform {

struct Asset {
  std::string path;  // "/index.html", "/assets/index-<hash>.js", ...
  const unsigned char* brotli = nullptr;
  std::size_t brotli_size = 0;
  std::size_t size = 0;  // decompressed
};

struct ServedAsset {
  std::string path;  // the table entry that answered
  std::string content_type;
  std::string body;
  bool is_html = false;
};

class AssetTable {
 public:
  AssetTable() = default;
  explicit AssetTable(std::vector<Asset> assets);

  const Asset* find(std::string_view path) const;
  const std::vector<Asset>& entries() const { return assets_; }

  // The entry that answers a request path (without query): the path as it is, then with ".html",
  // then with "/index.html", and finally "/index.html"; null when even that is missing.
  const Asset* resolve(std::string_view request_path) const;

  // The answer to a request path (see resolve), decompressed. Fails only when no entry answers or
  // the entry does not decompress.
  Result<ServedAsset> serve(std::string_view request_path) const;

  // The decompressed bytes of one entry, decompressed once and shared after that.
  Result<std::shared_ptr<const std::string>> shared_contents(const Asset& asset) const;
  Result<std::string> contents(const Asset& asset) const;

 private:
  std::vector<Asset> assets_;
  mutable std::mutex cache_mutex_;
  mutable std::map<std::string, std::shared_ptr<const std::string>> cache_;
};

// By extension: ".html" text/html, ".js" text/javascript, ".css" text/css, ".png" image/png.
std::string content_type_for(std::string_view path);

Result<std::string> brotli_decompress(const unsigned char* data, std::size_t size, std::size_t expected_size);

}  // namespace larkwell::platform
