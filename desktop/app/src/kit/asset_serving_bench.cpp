// Figures of the headless host serving the embedded front end: the page and its script, with and
// without Brotli accepted, over one kept connection as a browser fetches them.
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "base/log.h"
#include "kit/app_context.h"
#include "platform/headless/in_process.h"

namespace larkwell {
namespace {

using Clock = std::chrono::steady_clock;

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

int run_bench() {
  // The host alone: no set-up, so no store and no folders of the user.
  platform::AppSpec spec;
  spec.context = build_app_context();
  spec.args = {"/opt/larkwell/larkwell-desktop"};
  platform::InProcessApp running(std::move(spec), platform::InProcessApp::quiet());
  if (!running.build_result().ok()) {
    log_error("the host did not start: " + running.build_result().message());
    return 1;
  }
  httplib::Client client("127.0.0.1", running.app().port());
  client.set_keep_alive(true);
  client.set_tcp_nodelay(true);
  client.set_decompress(false);  // the bytes as they travel; the browser's own decoding is its cost
  const std::string token = "Bearer " + running.app().token();

  auto page = client.Get("/", {{"Authorization", token}});
  std::smatch found;
  if (!page || !std::regex_search(page->body, found, std::regex("/assets/index-[^\"]+\\.js"))) {
    log_error("the page names no script");
    return 1;
  }
  const std::string script = found.str();

  int code = 0;
  for (const char* accept : {"gzip, deflate, br", "gzip, deflate"}) {
    for (const std::string& path : {std::string("/"), script}) {
      std::vector<double> times;
      std::size_t bytes = 0;
      std::string encoding;
      for (int round = 0; round < 25; ++round) {
        const auto start = Clock::now();
        auto answer = client.Get(path, {{"Authorization", token}, {"Accept-Encoding", accept}});
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        if (!answer || answer->status != 200) {
          code = 1;
          continue;
        }
        bytes = answer->body.size();
        encoding = answer->get_header_value("Content-Encoding");
      }
      std::printf("%-32s Accept-Encoding \"%s\": median %.2f ms, %zu bytes%s%s\n", path.c_str(), accept,
                  median(times), bytes, encoding.empty() ? "" : ", Content-Encoding ", encoding.c_str());
    }
  }
  return code;
}

}  // namespace
}  // namespace larkwell

int main() { return larkwell::run_bench(); }
