#pragma once
// The install guard's failures that its log tells apart: each text with its kind, whose name is the
// reason the log shows ("preflight-error-before-write; reason=<name>"). Several texts share a
// reason.

#include <string>
#include <string_view>

#include "base/result.h"

namespace larkwell::guard {

inline constexpr ErrorKind kInstallRootInvalid{"install_root_invalid"};
inline constexpr ErrorKind kRuntimePathInvalid{"runtime_path_invalid"};
inline constexpr ErrorKind kRuntimeEnumerationFailed{"runtime_enumeration_failed"};
inline constexpr ErrorKind kManifestMemberInvalid{"manifest_member_invalid"};
inline constexpr ErrorKind kManifestInvalid{"manifest_invalid"};
inline constexpr ErrorKind kPayloadPathInvalid{"payload_path_invalid"};
inline constexpr ErrorKind kPathInvalid{"path_invalid"};
inline constexpr ErrorKind kProcessIdentityDenied{"process_identity_denied"};
inline constexpr ErrorKind kProcessImageUnavailable{"process_image_unavailable"};
inline constexpr ErrorKind kProcessEnumerationFailed{"process_enumeration_failed"};
inline constexpr ErrorKind kProcessIdentityChanged{"process_identity_changed"};
inline constexpr ErrorKind kInstallerExited{"installer_exited"};

inline constexpr ErrorKind kGuardFailureKinds[] = {
    kInstallRootInvalid,
    kRuntimePathInvalid,
    kRuntimeEnumerationFailed,
    kManifestMemberInvalid,
    kManifestInvalid,
    kPayloadPathInvalid,
    kPathInvalid,
    kProcessIdentityDenied,
    kProcessImageUnavailable,
    kProcessEnumerationFailed,
    kProcessIdentityChanged,
    kInstallerExited,
};

struct GuardFailure {
  ErrorKind kind;
  std::string_view text;

  Error error(int os_errno = 0) const { return Error{std::string(text), os_errno, kind}; }
};

inline constexpr GuardFailure kInvalidInstallationRoot{kInstallRootInvalid, "invalid installation root"};
inline constexpr GuardFailure kInvalidPrivateRuntime{kRuntimePathInvalid, "invalid private runtime"};
inline constexpr GuardFailure kLinkedPrivateRuntime{kRuntimePathInvalid, "linked private runtime"};
inline constexpr GuardFailure kRuntimeEnumerationUnreadable{kRuntimeEnumerationFailed,
                                                            "private runtime enumeration failed"};
inline constexpr GuardFailure kRuntimeEnumerationIncomplete{kRuntimeEnumerationFailed,
                                                            "incomplete runtime enumeration"};
inline constexpr GuardFailure kInvalidManifestMember{kManifestMemberInvalid, "invalid manifest member"};
inline constexpr GuardFailure kInvalidManifestComponent{kManifestMemberInvalid, "invalid manifest component"};
inline constexpr GuardFailure kInvalidManifest{kManifestInvalid, "invalid manifest"};
inline constexpr GuardFailure kInvalidManifestEncoding{kManifestInvalid, "invalid manifest encoding"};
inline constexpr GuardFailure kIncompleteManifest{kManifestInvalid, "incomplete manifest"};
inline constexpr GuardFailure kReparseTargetRejected{kPayloadPathInvalid, "reparse target rejected"};
inline constexpr GuardFailure kInvalidPath{kPathInvalid, "invalid path"};
inline constexpr GuardFailure kCandidateNotIdentified{kProcessIdentityDenied,
                                                      "cannot identify candidate process safely"};
inline constexpr GuardFailure kCandidateImageUnverified{kProcessImageUnavailable,
                                                        "cannot verify candidate process image"};
inline constexpr GuardFailure kProcessEnumeration{kProcessEnumerationFailed, "process enumeration failed"};
inline constexpr GuardFailure kProcessCreationUnknown{kProcessIdentityChanged,
                                                      "cannot identify process creation"};
inline constexpr GuardFailure kProcessIdentityOrInstallerChanged{kProcessIdentityChanged,
                                                                 "process identity or installer changed"};
inline constexpr GuardFailure kInstallerGone{kInstallerExited, "installer exited"};

}  // namespace larkwell::guard
