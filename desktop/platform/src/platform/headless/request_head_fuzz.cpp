// Arbitrary bytes as the start of a connection to the headless host: the head is found, in one
// piece and a byte at a time alike, and checked, and what follows a chunked head is read as its
// body, whole and in pieces alike; nothing may crash, a head never runs past its bounds, and the
// plain form a body is handed on in reads back as itself.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/headless/chunked_body.h"
#include "platform/headless/request_head.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

using larkwell::platform::ChunkedBody;

void read_body(std::string_view body) {
  ChunkedBody whole(4096);
  std::string plain;
  const ChunkedBody::Step once = whole.feed(body, plain);
  check(once.used <= body.size());
  ChunkedBody pieces(4096);
  std::string plain_in_pieces;
  std::size_t used = 0;
  for (std::size_t at = 0; at < body.size() && pieces.state() == ChunkedBody::State::more; at += 5) {
    const ChunkedBody::Step step = pieces.feed(body.substr(at, 5), plain_in_pieces);
    used += step.used;
  }
  check(pieces.state() == once.state);
  if (once.state != ChunkedBody::State::ended) return;
  check(used == once.used && plain_in_pieces == plain);
  ChunkedBody again(4096);
  std::string plain_again;
  const ChunkedBody::Step reread = again.feed(plain, plain_again);
  check(reread.state == ChunkedBody::State::ended && reread.used == plain.size() && plain_again == plain);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using larkwell::platform::HeadEnd;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const HeadEnd whole = larkwell::platform::find_head_end(bytes);
  larkwell::platform::HeadScanner scanner;
  HeadEnd split;
  for (std::size_t at = 0; at < bytes.size(); at += 7) split = scanner.add(bytes.substr(at, 7));
  check(split.state == whole.state && split.size == whole.size);
  if (whole.state == HeadEnd::State::complete) {
    check(whole.size <= larkwell::platform::kMaxHeadBytes && whole.size <= bytes.size());
    const auto head = larkwell::platform::check_request_head(bytes.substr(0, whole.size));
    check(!head.refusal || *head.refusal == 400 || *head.refusal == 501);
    if (!head.refusal && head.chunked) read_body(bytes.substr(whole.size));
  }
  (void)larkwell::platform::check_request_head(bytes);
  return 0;
}
