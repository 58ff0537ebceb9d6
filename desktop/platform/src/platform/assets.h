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

  // The request path (without query) is tried as it is, then with ".html", then with
  // "/index.html", and finally "/index.html" answers. Fails only when even that is missing or an
  // entry does not decompress.
  Result<ServedAsset> serve(std::string_view request_path) const;

  // The decompressed bytes of one entry (cached after the first use).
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
