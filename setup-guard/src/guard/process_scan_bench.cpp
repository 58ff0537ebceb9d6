// How long one look through /proc takes on this machine: the preflight makes one per check (every
// 100 ms while it waits), looking only at programs, and one full look (programs, mappings, open
// files) for the owners it logs.

#include <chrono>
#include <cstdio>

#include "guard/process_scan.h"

int main() {
  using namespace larkwell::guard;
  const std::optional<FileIdentity> self = identity_of("/proc/self/exe");
  std::vector<FileIdentity> files;
  if (self) files.push_back(*self);
  for (FileUse use : {FileUse::program, FileUse::any}) {
    constexpr int rounds = 20;
    std::size_t found = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < rounds; ++i) {
      auto users = list_file_users(files, use);
      if (users) found = users->size();
    }
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() / rounds;
    std::printf("%-8s %8.2f ms per look (%zu users found)\n", use == FileUse::program ? "program" : "any", ms,
                found);
  }
}
