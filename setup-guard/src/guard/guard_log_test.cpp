#include "guard/guard_log.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "guard/guard_failures.h"
#include "test_support/guard_fixture.h"

namespace larkwell::guard {
namespace {

namespace fs = std::filesystem;

TEST(GuardLog, WritesTheMarkOnceAndAppendsUtf16Lines) {
  testing::GuardSandbox box;
  GuardContext context;
  append_log_line(context, "nothing without a log path");
  EXPECT_TRUE(fs::is_empty(box.tmp()));

  context.log_path = log_path_for(4242);
  EXPECT_EQ(context.log_path, box.tmp().string() + "/Larkwell-install-4242.log");
  context.last_error = 32;
  context.current_target = "/opt/安装/larkwell-desktop.exe";
  append_log_line(context, "preflight-blocked-before-write");
  // A second run for the same installer appends to the same file.
  GuardContext again;
  again.log_path = context.log_path;
  append_log_line(again, "preflight-error-before-write; reason=unknown");

  const std::string bytes = testing::read_whole(context.log_path);
  ASSERT_GE(bytes.size(), 2u);
  EXPECT_EQ(bytes.substr(0, 2), "\xFF\xFE");
  EXPECT_EQ(bytes.find("\xFF\xFE", 2), std::string::npos);
  EXPECT_EQ(testing::read_utf16_lines(context.log_path),
            (std::vector<std::string>{
                "preflight-blocked-before-write; win32Error=32; target=/opt/安装/larkwell-desktop.exe",
                "preflight-error-before-write; reason=unknown; win32Error=0; target=",
            }));
  EXPECT_EQ(testing::mode_of(context.log_path), 0600u);
}

TEST(GuardLog, NeverWritesThroughALink) {
  testing::GuardSandbox box;
  GuardContext context;
  context.log_path = log_path_for(7);
  const fs::path victim = box.root() / "victim.txt";
  testing::write_file(victim, "keep");
  fs::create_symlink(victim, context.log_path);
  append_log_line(context, "cooperative-exit-requested");
  EXPECT_EQ(testing::read_whole(victim), "keep");
}

// Each failure the log tells apart keeps its text and its reason; the reason comes from the kind,
// so a text alone, even one of theirs, is "unknown".
TEST(GuardLog, ReasonCodes) {
  struct Case {
    Error failure;
    std::string_view text;
    std::string_view reason;
  };
  const Case cases[] = {
      {kInvalidInstallationRoot.error(), "invalid installation root", "install_root_invalid"},
      {kInvalidPrivateRuntime.error(), "invalid private runtime", "runtime_path_invalid"},
      {kLinkedPrivateRuntime.error(), "linked private runtime", "runtime_path_invalid"},
      {kRuntimeEnumerationUnreadable.error(), "private runtime enumeration failed",
       "runtime_enumeration_failed"},
      {kRuntimeEnumerationIncomplete.error(), "incomplete runtime enumeration", "runtime_enumeration_failed"},
      {kInvalidManifestMember.error(), "invalid manifest member", "manifest_member_invalid"},
      {kInvalidManifestComponent.error(), "invalid manifest component", "manifest_member_invalid"},
      {kInvalidManifest.error(), "invalid manifest", "manifest_invalid"},
      {kInvalidManifestEncoding.error(), "invalid manifest encoding", "manifest_invalid"},
      {kIncompleteManifest.error(), "incomplete manifest", "manifest_invalid"},
      {kReparseTargetRejected.error(), "reparse target rejected", "payload_path_invalid"},
      {kInvalidPath.error(), "invalid path", "path_invalid"},
      {kCandidateNotIdentified.error(), "cannot identify candidate process safely",
       "process_identity_denied"},
      {kCandidateImageUnverified.error(), "cannot verify candidate process image",
       "process_image_unavailable"},
      {kProcessEnumeration.error(EACCES), "process enumeration failed", "process_enumeration_failed"},
      {kProcessCreationUnknown.error(), "cannot identify process creation", "process_identity_changed"},
      {kProcessIdentityOrInstallerChanged.error(), "process identity or installer changed",
       "process_identity_changed"},
      {kInstallerGone.error(), "installer exited", "installer_exited"},
      {fail("journal write"), "journal write", "unknown"},
      {fail("Invalid path"), "Invalid path", "unknown"},
      {fail("invalid manifest"), "invalid manifest", "unknown"},
      {fail(ErrorKind{"task_missing"}, "installer exited"), "installer exited", "unknown"},
      {fail(""), "", "unknown"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.failure.message, c.text);
    EXPECT_EQ(reason_code(c.failure), c.reason) << c.text;
  }
}

}  // namespace
}  // namespace larkwell::guard
