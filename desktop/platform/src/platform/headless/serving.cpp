// Every GET that no other route takes: the embedded pages and files. A file goes out as its stored
// Brotli bytes when the browser accepts Brotli, else decompressed (once, then shared); the HTTP
// library compresses nothing, since a fixed-length body of our own is written as it is. An HTML
// answer carries the content security policy with the host's own address and the marker that
// tells the page which host serves it.
#include <httplib.h>

#include <cctype>
#include <memory>

#include "platform/headless/headless_app.h"
#include "platform/headless/routes.h"

namespace larkwell::platform {

namespace {

constexpr const char* kHostMarker = "<meta name=\"larkwell-host\" content=\"headless\">";

std::string lower_trimmed(std::string_view text) {
  std::size_t start = text.find_first_not_of(" \t");
  std::size_t end = text.find_last_not_of(" \t");
  std::string out;
  if (start == std::string_view::npos) return out;
  for (char c : text.substr(start, end - start + 1))
    out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The body as it is, with its length known up front.
void send_bytes(httplib::Response& res, std::shared_ptr<const std::string> keep, const char* data,
                std::size_t size, const std::string& content_type) {
  res.set_content_provider(
      size, content_type,
      [keep = std::move(keep), data](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
        return sink.write(data + offset, length);
      });
}

}  // namespace

bool accepts_brotli(std::string_view accept_encoding) {
  bool accepted = false, named = false;
  std::size_t pos = 0;
  while (pos <= accept_encoding.size()) {
    std::size_t comma = accept_encoding.find(',', pos);
    if (comma == std::string_view::npos) comma = accept_encoding.size();
    std::string_view item = accept_encoding.substr(pos, comma - pos);
    pos = comma + 1;
    std::size_t semi = item.find(';');
    const std::string coding = lower_trimmed(item.substr(0, semi));
    bool allowed = true;  // a quality of 0 refuses the coding
    if (semi != std::string_view::npos) {
      const std::string param = lower_trimmed(item.substr(semi + 1));
      if (param.rfind("q=", 0) == 0) {
        const std::string q = param.substr(2);
        allowed = q.find_first_not_of("0.") != std::string::npos;
      }
    }
    if (coding == "br") {
      named = true;
      accepted = allowed;
    } else if (coding == "*" && !named) {
      accepted = allowed;
    }
  }
  return accepted;
}

void install_serving(Routes& routes) {
  HeadlessApp& app = routes.app;
  routes.server.Get(R"(/.*)", [&app](const httplib::Request& req, httplib::Response& res) {
    const auto& assets = app.context().assets;
    if (!assets) return send_error(res, 404, "no embedded files");
    const Asset* asset = assets->resolve(req.path);
    if (!asset) return send_error(res, 500, "the embedded page /index.html is missing");
    const std::string content_type = content_type_for(asset->path);
    res.set_header("Cache-Control", "no-cache");
    if (content_type == "text/html") {
      // The page gets the marker, so it goes out decompressed; it is small.
      auto page = assets->contents(*asset);
      if (!page) return send_error(res, 500, page.message());
      std::string body = std::move(*page);
      std::size_t head = body.find("<head>");
      if (head != std::string::npos) body.insert(head + 6, kHostMarker);
      res.set_header("Content-Security-Policy", csp_for(app.context(), app.origin()));
      auto shared = std::make_shared<const std::string>(std::move(body));
      return send_bytes(res, shared, shared->data(), shared->size(), content_type);
    }
    res.set_header("Vary", "Accept-Encoding");
    if (accepts_brotli(req.get_header_value("Accept-Encoding"))) {
      res.set_header("Content-Encoding", "br");
      return send_bytes(res, nullptr, reinterpret_cast<const char*>(asset->brotli), asset->brotli_size,
                        content_type);
    }
    auto body = assets->shared_contents(*asset);
    if (!body) return send_error(res, 500, body.message());
    const std::string& bytes = **body;
    send_bytes(res, *body, bytes.data(), bytes.size(), content_type);
  });
}

}  // namespace larkwell::platform
