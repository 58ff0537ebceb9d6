#pragma once
// The built front end, embedded at build time: each asset Brotli-compressed, found by its URL path.

#include <cstddef>

namespace larkwell::frontend {

struct EmbeddedAsset {
  const char* path;  // "/index.html", "/assets/index.js", ...
  const unsigned char* brotli;
  std::size_t brotli_size;
  std::size_t size;  // decompressed
};

extern const EmbeddedAsset kEmbeddedAssets[];
extern const std::size_t kEmbeddedAssetCount;

}  // namespace larkwell::frontend
