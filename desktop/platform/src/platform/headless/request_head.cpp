#include "platform/headless/request_head.h"

#include <cstdint>
#include <vector>

#include "base/percent.h"

namespace larkwell::platform {

namespace {

bool is_token_char(char c) {
  if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
  for (char t : std::string_view("!#$%&'*+-.^_`|~"))
    if (c == t) return true;
  return false;
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

std::string_view trim_white(std::string_view v) {
  while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
  while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
  return v;
}

// A length is one run of digits that fits 64 bits.
std::optional<std::uint64_t> length_value(std::string_view v) {
  if (v.empty() || v.size() > 19) return std::nullopt;
  std::uint64_t n = 0;
  for (char c : v) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return n;
}

HeadCheck refused(int status, std::string reason) {
  HeadCheck check;
  check.refusal = status;
  check.reason = std::move(reason);
  return check;
}

// The requests whose body the HTTP library reads.
bool library_reads_body(std::string_view method) {
  return method == "POST" || method == "PUT" || method == "PATCH" || method == "PRI" || method == "DELETE";
}

}  // namespace

HeadEnd HeadScanner::add(std::string_view more) {
  for (std::size_t i = 0; i < more.size() && end_.state == HeadEnd::State::incomplete; ++i) {
    const char c = more[i];
    ++seen_;
    if (c == '\n') {
      // An empty line after the first one ends the head, whether it ends in CR LF or in a bare
      // line feed: a head of bare line feeds is answered (and refused by the check), not waited on
      // until its time is out.
      if (lines_ > 0 && (line_ == 0 || (line_ == 1 && last_ == '\r'))) {
        end_ = {HeadEnd::State::complete, seen_};
        break;
      }
      ++lines_;
      line_ = 0;
    } else {
      ++line_;
    }
    last_ = c;
    if (seen_ >= kMaxHeadBytes || lines_ > kMaxHeaderLines + 1) {
      // The request line and the header lines so far, and no end in sight within the bounds.
      end_ = {HeadEnd::State::too_large, 0};
    }
  }
  return end_;
}

HeadEnd find_head_end(std::string_view bytes) { return HeadScanner().add(bytes); }

HeadCheck check_request_head(std::string_view head) {
  for (std::size_t i = 0; i < head.size(); ++i) {
    const char c = head[i];
    if (c == '\0') return refused(400, "a request head holds no NUL");
    if ((c == '\r' && (i + 1 == head.size() || head[i + 1] != '\n')) ||
        (c == '\n' && (i == 0 || head[i - 1] != '\r')))
      return refused(400, "the lines of a request head end in CR LF");
  }
  std::vector<std::string_view> lines;
  for (std::size_t at = 0; at < head.size();) {
    const std::size_t end = head.find("\r\n", at);
    if (end == std::string_view::npos) break;
    lines.push_back(head.substr(at, end - at));
    at = end + 2;
  }
  if (lines.empty()) return refused(400, "a request has a request line");

  HeadCheck check;
  // The request line: method, target, version; what the library refuses of it, it answers itself.
  const std::string_view request = lines.front();
  const std::size_t space = request.find(' ');
  const std::string_view method = request.substr(0, space);
  if (space != std::string_view::npos) {
    std::string_view target = request.substr(space + 1);
    target = target.substr(0, target.find(' '));
    const std::string_view path = target.substr(0, target.find_first_of("?#"));
    if (path.starts_with("/ipc/")) check.command = percent_decoded(path.substr(5));
  }

  std::optional<std::uint64_t> length;
  std::vector<std::string_view> codings;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::string_view line = lines[i];
    if (line.empty()) break;  // the end of the head
    if (line.front() == ' ' || line.front() == '\t') return refused(400, "folded header lines are refused");
    const std::size_t colon = line.find(':');
    if (colon == 0 || colon == std::string_view::npos)
      return refused(400, "a header line is a name, a colon and a value");
    const std::string_view name = line.substr(0, colon);
    for (char c : name)
      if (!is_token_char(c)) return refused(400, "a header name is a token right before its colon");
    const std::string_view value = trim_white(line.substr(colon + 1));
    if (same_name(name, "Content-Length")) {
      const auto n = length_value(value);
      if (!n) return refused(400, "Content-Length is one number");
      if (length && *length != *n) return refused(400, "a request has one Content-Length");
      length = n;
    } else if (same_name(name, "Transfer-Encoding")) {
      for (std::size_t at = 0; at <= value.size();) {
        std::size_t comma = value.find(',', at);
        if (comma == std::string_view::npos) comma = value.size();
        const std::string_view coding = trim_white(value.substr(at, comma - at));
        if (!coding.empty()) codings.push_back(coding);
        at = comma + 1;
      }
      if (value.empty() || codings.empty()) return refused(400, "Transfer-Encoding names its codings");
    }
  }
  bool body = length && *length > 0;
  if (!codings.empty()) {
    if (length) return refused(400, "a request has a Content-Length or a Transfer-Encoding, not both");
    if (!same_name(codings.back(), "chunked"))
      return refused(400, "a request's last transfer coding is chunked");
    if (codings.size() > 1) return refused(501, "only the chunked transfer coding is taken");
    body = true;
  }
  check.length = length;
  check.chunked = !codings.empty();
  check.has_body = body;
  check.close_after = body && !library_reads_body(method);
  return check;
}

}  // namespace larkwell::platform
