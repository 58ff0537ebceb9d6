#pragma once
// Percent escapes (%XX) read back, and the local path of a file: address, one way for the whole
// program: the HTTP paths of the loopback host, the hosts of addresses, the file: answers of
// the dialogs and the uri-lists of the clipboard and of drops.

#include <optional>
#include <string>
#include <string_view>

namespace larkwell {

// Every %XX escape decoded; a '%' not followed by two hex digits stays as it is, as an HTTP
// library decodes a path before it is routed.
std::string percent_decoded(std::string_view text);

// The local path a file: address names: "file:/p", "file:///p" or "file://localhost/p", escapes
// decoded, up to a '?' or '#'. Nothing for another scheme or host, a relative path, an escape
// that is not two hex digits, or a decoded NUL byte, which no path can hold.
std::optional<std::string> local_path_of_file_uri(std::string_view uri);

}  // namespace larkwell
