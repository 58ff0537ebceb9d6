#include "platform/assets.h"

#include <brotli/decode.h>

namespace larkwell::platform {

AssetTable::AssetTable(std::vector<Asset> assets) : assets_(std::move(assets)) {}

const Asset* AssetTable::find(std::string_view path) const {
  for (const Asset& a : assets_) {
    if (a.path == path) return &a;
  }
  return nullptr;
}

Result<std::string> brotli_decompress(const unsigned char* data, std::size_t size,
                                      std::size_t expected_size) {
  std::string out(expected_size, '\0');
  std::size_t out_size = expected_size;
  // A stream longer than the table says does not fit the buffer and fails as well.
  if (BrotliDecoderDecompress(size, data, &out_size, reinterpret_cast<std::uint8_t*>(out.data())) !=
          BROTLI_DECODER_RESULT_SUCCESS ||
      out_size != expected_size) {
    return fail("embedded asset does not decompress");
  }
  return out;
}

Result<std::shared_ptr<const std::string>> AssetTable::shared_contents(const Asset& asset) const {
  {
    std::lock_guard lock(cache_mutex_);
    auto it = cache_.find(asset.path);
    if (it != cache_.end()) return it->second;
  }
  LARKWELL_TRY(std::string body, brotli_decompress(asset.brotli, asset.brotli_size, asset.size));
  std::lock_guard lock(cache_mutex_);
  // Another caller may have been first; either copy is the same.
  return cache_.emplace(asset.path, std::make_shared<const std::string>(std::move(body))).first->second;
}

Result<std::string> AssetTable::contents(const Asset& asset) const {
  LARKWELL_TRY(std::shared_ptr<const std::string> body, shared_contents(asset));
  return *body;
}

std::string content_type_for(std::string_view path) {
  auto dot = path.rfind('.');
  auto slash = path.rfind('/');
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) {
    return "application/octet-stream";
  }
  std::string_view ext = path.substr(dot);
  if (ext == ".html") return "text/html";
  if (ext == ".js" || ext == ".mjs") return "text/javascript";
  if (ext == ".css") return "text/css";
  if (ext == ".png") return "image/png";
  if (ext == ".svg") return "image/svg+xml";
  if (ext == ".json") return "application/json";
  if (ext == ".woff2") return "font/woff2";
  return "application/octet-stream";
}

const Asset* AssetTable::resolve(std::string_view request_path) const {
  std::string path(request_path);
  if (auto q = path.find_first_of("?#"); q != std::string::npos) path.resize(q);
  while (!path.empty() && path.back() == '/') path.pop_back();
  for (const std::string& candidate :
       {path, path + ".html", path + "/index.html", std::string("/index.html")}) {
    if (const Asset* hit = find(candidate)) return hit;
  }
  return nullptr;
}

Result<ServedAsset> AssetTable::serve(std::string_view request_path) const {
  const Asset* hit = resolve(request_path);
  if (!hit) return fail("the embedded page /index.html is missing");
  LARKWELL_TRY(std::string body, contents(*hit));
  ServedAsset served;
  served.path = hit->path;
  served.content_type = content_type_for(hit->path);
  served.is_html = served.content_type == "text/html";
  served.body = std::move(body);
  return served;
}

}  // namespace larkwell::platform
