#pragma once
// Web addresses read as browsers read them (the WHATWG URL standard), for the schemes this program
// speaks: http, https, ws, wss and ftp. Reading and relative resolution follow the standard's
// parser, so "https://Host:443" and "HTTPS://host/" are the same address as "https://host/", and a
// relative reference is resolved the way a browser would resolve it (dot segments, "\" as "/",
// percent-encoding). Other schemes (file:, mailto:, ...) are refused.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace larkwell::platform::net {

struct Url {
  std::string scheme;                   // lower case
  std::string username;                 // percent-encoded
  std::string password;                 // percent-encoded
  std::string host;                     // serialised: lower-case ASCII domain, dotted IPv4 or "[...]" IPv6
  std::optional<std::uint16_t> port;    // none when absent or the scheme's default
  std::vector<std::string> path;        // segments, percent-encoded
  std::optional<std::string> query;     // percent-encoded, without "?"
  std::optional<std::string> fragment;  // percent-encoded, without "#"

  // The standard's serialisation: "https://host:8443/a/b?q#f".
  std::string href() const;
  // "/" followed by the segments joined with "/".
  std::string path_text() const;
};

// Reads `input` as an absolute address, or as a reference relative to `base` when one is given.
// A failure carries a short English reason for diagnostics, never the input.
Result<Url> parse_url(std::string_view input, const Url* base = nullptr);

}  // namespace larkwell::platform::net
