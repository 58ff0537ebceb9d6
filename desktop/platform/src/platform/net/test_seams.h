#pragma once
// The test build's seams: the loopback fakes' authority, addresses and time-out, taken from the
// environment that a test gives the program. Every program links one of two implementations
// (desktop/platform/CMakeLists.txt chooses): test_seams.cpp in the programs of a test build,
// no_test_seams.cpp in every shipped program, where each answer is always none.

#include <optional>
#include <string>

namespace larkwell::platform::net::test_seams {

// The value of the environment variable `name` (one of the LARKWELL_TEST_ names) when it is set
// and not empty.
std::optional<std::string> value(const char* name);

// The PEM text of the one extra authority to trust beside the system's: the one a test set in
// this process (see test_trust_anchor.h), else the file named by LARKWELL_TEST_CA_FILE.
std::optional<std::string> trust_anchor();

}  // namespace larkwell::platform::net::test_seams
