#include "platform/headless/chunked_body.h"

#include <algorithm>
#include <cstdio>

namespace larkwell::platform {

namespace {

// Size lines, extensions and trailers of a body within the limit stay far below this.
constexpr std::uint64_t kFramingAllowance = 64 * 1024;

bool is_token_char(unsigned char c) {
  if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
  for (char t : std::string_view("!#$%&'*+-.^_`|~"))
    if (c == static_cast<unsigned char>(t)) return true;
  return false;
}

int hex_value(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// VCHAR and obs-text.
bool is_visible(unsigned char c) { return (c >= 0x21 && c <= 0x7e) || c >= 0x80; }

// qdtext: a quoted string's own characters.
bool is_quoted_text(unsigned char c) {
  return c == '\t' || c == ' ' || (is_visible(c) && c != '"' && c != '\\');
}

}  // namespace

bool ChunkedBody::frame() {
  return ++framing_ <= kFramingAllowance || framing_ - kFramingAllowance <= limit_;
}

ChunkedBody::Step ChunkedBody::feed(std::string_view in, std::string& out) {
  std::size_t i = 0;
  while (i < in.size() && state_ == State::more) {
    if (at_ == At::data) {
      const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(left_, in.size() - i));
      out.append(in.substr(i, take));
      left_ -= take;
      i += take;
      if (left_ == 0) at_ = At::data_cr;
      continue;
    }
    const auto c = static_cast<unsigned char>(in[i++]);
    if (!frame()) {
      stop(State::too_large);
      break;
    }
    switch (at_) {
      case At::size:
        if (const int digit = hex_value(c); digit >= 0) {
          if (size_ > (limit_ >> 4)) {
            stop(State::too_large);  // the size alone is past the limit
            break;
          }
          size_ = size_ * 16 + static_cast<std::uint64_t>(digit);
          ++digits_;
        } else if (digits_ > 0 && c == ';') {
          at_ = At::extension_name;
        } else if (digits_ > 0 && c == '\r') {
          at_ = At::size_line_end;
        } else {
          stop(State::malformed);
        }
        break;
      case At::extension_name:
        if (is_token_char(c))
          at_ = At::in_extension_name;
        else
          stop(State::malformed);
        break;
      case At::in_extension_name:
        if (c == '=')
          at_ = At::extension_value;
        else if (c == ';')
          at_ = At::extension_name;
        else if (c == '\r')
          at_ = At::size_line_end;
        else if (!is_token_char(c))
          stop(State::malformed);
        break;
      case At::extension_value:
        if (c == '"')
          at_ = At::in_quoted_value;
        else if (is_token_char(c))
          at_ = At::in_token_value;
        else
          stop(State::malformed);
        break;
      case At::in_token_value:
        if (c == ';')
          at_ = At::extension_name;
        else if (c == '\r')
          at_ = At::size_line_end;
        else if (!is_token_char(c))
          stop(State::malformed);
        break;
      case At::in_quoted_value:
        if (c == '"')
          at_ = At::after_quoted_value;
        else if (c == '\\')
          at_ = At::quoted_pair;
        else if (!is_quoted_text(c))
          stop(State::malformed);
        break;
      case At::quoted_pair:
        if (c == '\t' || c == ' ' || is_visible(c))
          at_ = At::in_quoted_value;
        else
          stop(State::malformed);
        break;
      case At::after_quoted_value:
        if (c == ';')
          at_ = At::extension_name;
        else if (c == '\r')
          at_ = At::size_line_end;
        else
          stop(State::malformed);
        break;
      case At::size_line_end:
        if (c != '\n') {
          stop(State::malformed);
        } else if (size_ == 0) {
          at_ = At::trailer_line;
        } else if (size_ > limit_ - data_) {
          stop(State::too_large);
        } else {
          data_ += size_;
          left_ = size_;
          char line[24];
          const int n = std::snprintf(line, sizeof line, "%llx\r\n", static_cast<unsigned long long>(size_));
          out.append(line, static_cast<std::size_t>(n));
          at_ = At::data;
        }
        break;
      case At::data_cr:
        if (c == '\r')
          at_ = At::data_lf;
        else
          stop(State::malformed);  // data longer than its size
        break;
      case At::data_lf:
        if (c == '\n') {
          out += "\r\n";
          size_ = 0;
          digits_ = 0;
          at_ = At::size;
        } else {
          stop(State::malformed);
        }
        break;
      case At::trailer_line:
        // A trailer field (read and dropped), or the empty line that ends the body. A line that
        // begins with white space would fold the one before it, which RFC 7230 no longer allows.
        if (c == '\r')
          at_ = At::last_lf;
        else if (is_token_char(c))
          at_ = At::trailer_name;
        else
          stop(State::malformed);
        break;
      case At::trailer_name:
        if (c == ':')
          at_ = At::trailer_value;
        else if (!is_token_char(c))
          stop(State::malformed);
        break;
      case At::trailer_value:
        if (c == '\r')
          at_ = At::trailer_lf;
        else if (c != '\t' && c != ' ' && !is_visible(c))
          stop(State::malformed);
        break;
      case At::trailer_lf:
        if (c == '\n')
          at_ = At::trailer_line;
        else
          stop(State::malformed);
        break;
      case At::last_lf:
        if (c == '\n') {
          out += "0\r\n\r\n";
          stop(State::ended);
        } else {
          stop(State::malformed);
        }
        break;
      case At::data:
        break;
    }
  }
  return Step{state_, i};
}

}  // namespace larkwell::platform
