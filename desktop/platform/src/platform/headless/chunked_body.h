#pragma once
// A request body in the chunked transfer coding, read as RFC 7230 section 4.1 frames it and handed
// on in a plain form: each chunk as its size in hexadecimal, CR LF, its data and CR LF, then "0",
// CR LF, CR LF. Chunk extensions and trailer fields are read and dropped. The HTTP library reads
// only that plain form, so what it takes is what was checked here: a size that is not one run of
// hexadecimal digits ("0x2", " 2", "+2"), a line that does not end in CR LF or data that runs past
// its size is refused, never read another way. Pure: no socket, so that any bytes can be tried.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace larkwell::platform {

class ChunkedBody {
 public:
  enum class State {
    more,       // the body goes on
    ended,      // the last chunk and the trailer's end have come
    too_large,  // more data than the limit, or framing far beyond what such data needs
    malformed,  // not the chunked coding
  };
  struct Step {
    State state = State::more;
    std::size_t used = 0;  // bytes of the input that belong to the body; the rest is not looked at
  };

  explicit ChunkedBody(std::uint64_t limit) : limit_(limit) {}

  // Reads `in`, the body's next bytes, and appends what it carries in the plain form to `out`.
  // Once ended, too large or malformed, nothing more is read.
  Step feed(std::string_view in, std::string& out);

  State state() const { return state_; }
  // Why the body was refused, for the answer's text.
  static constexpr std::string_view kMalformedText =
      "a chunked body is chunks of a hexadecimal size, a line end CR LF and that many bytes, then a "
      "last chunk and the trailer";

 private:
  enum class At {
    size,            // digits of a chunk's size
    extension_name,  // after ";"
    in_extension_name,
    extension_value,  // after "="
    in_token_value,
    in_quoted_value,
    quoted_pair,
    after_quoted_value,
    size_line_end,  // CR seen, LF next
    data,
    data_cr,
    data_lf,
    trailer_line,  // the start of a trailer line, or the CR of the body's end
    trailer_name,
    trailer_value,
    trailer_lf,
    last_lf,
  };
  // Counts one byte of framing; false once the framing is far beyond what the data needs.
  bool frame();
  void stop(State state) { state_ = state; }

  std::uint64_t limit_;
  State state_ = State::more;
  At at_ = At::size;
  std::uint64_t size_ = 0, left_ = 0, data_ = 0, framing_ = 0;
  std::size_t digits_ = 0;
};

}  // namespace larkwell::platform
