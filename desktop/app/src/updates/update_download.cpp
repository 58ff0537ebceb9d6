#include "updates/update_download.h"

#include <sys/stat.h>

#include <cerrno>

#include "base/fs.h"
#include "kit/app_context.h"
#include "kit/commands.h"
#include "platform/app.h"
#include "platform/net/https_client.h"
#include "updates/update_cache.h"
#include "updates/update_check.h"
#include "updates/versions.h"

namespace larkwell {
namespace fs = std::filesystem;
namespace {

using platform::net::TransportFailure;

constexpr std::string_view kSizeMismatch = "安装包大小不符";

// Writes and hashes each chunk as it arrives, so that only one chunk is ever held.
class InstallerSink : public platform::net::ResponseSink {
 public:
  InstallerSink(const UpdateDownloadContext& c, int fd, std::uint64_t total)
      : c_(c), fd_(fd), total_(total) {}

  bool on_head(const platform::net::ResponseHead& head) override {
    status_ = head.status;
    if (status_ < 200 || status_ > 299) return false;
    if (head.content_length && *head.content_length != total_) {
      declared_mismatch_ = true;
      return false;
    }
    if (c_.emit) c_.emit({"downloading", 0, total_});
    return true;
  }

  bool on_data(std::string_view bytes) override {
    if (c_.stop.stop_requested()) {
      abandoned_ = true;
      return false;
    }
    received_ += bytes.size();
    if (received_ > total_) {
      oversize_ = true;
      return false;
    }
    if (!write_all(fd_, bytes)) {
      write_failed_ = true;
      return false;
    }
    sha_.update(bytes);
    if (c_.emit) c_.emit({"downloading", received_, total_});
    return true;
  }

  const UpdateDownloadContext& c_;
  int fd_;
  std::uint64_t total_;
  int status_ = 0;
  std::uint64_t received_ = 0;
  bool declared_mismatch_ = false, oversize_ = false, write_failed_ = false, abandoned_ = false;
  Sha256 sha_;
};

}  // namespace

Status download_update(const UpdateDownloadContext& c) {
  UpdateBusy busy(*c.state);
  if (!busy.taken()) return fail(std::string(kUpdateBusyMessage));
  LARKWELL_TRY_STATUS(check_store_package(c.probe));
  const MonotonicTime start = monotonic_now();
  const auto kind = OperationKind::update_download;
  auto failure = [&](OperationStage stage, ErrorCode code, std::string_view message, MonotonicTime since) {
    return fail(record_update_failure(c.sink, kind, stage, code, since, message));
  };
  auto passed = [&](OperationStage stage, MonotonicTime since) {
    record_operation_outcome(c.sink, kind, stage, std::nullopt, std::nullopt, std::nullopt, since);
  };

  UpdateManifest manifest;
  {
    auto latest = c.state->latest_manifest.lock();
    if (!latest) return failure(OperationStage::persist, ErrorCode::internal, kReadStateMessage, start);
    if (!latest->value()) return fail("请先检查新版本");
    manifest = *latest->value();
  }
  auto newer = is_newer_release(manifest.version, c.current_version);
  if (!newer) return fail(newer.message());
  if (!*newer) return fail("没有可安装的新版本");

  const bool installed = c.installation_root && c.installation_root().has_value();
  const ResolvedManifest resolved = select_download_package(manifest, c.webview2_version, installed);
  const std::uint64_t total = resolved.manifest.byte_length;

  {
    auto downloaded = c.state->downloaded_package.lock();
    if (!downloaded) return failure(OperationStage::persist, ErrorCode::internal, kReadStateMessage, start);
    downloaded->value().reset();
  }

  auto data = c.data_folder ? c.data_folder() : Result<fs::path>(fail("no data folder"));
  if (!data) return failure(OperationStage::persist, ErrorCode::storage, "无法创建更新缓存", start);
  const fs::path cache = *data / kUpdateCacheFolderName;
  // The folders above as any data folder, the cache itself closed to others.
  std::error_code ec;
  fs::create_directories(cache.parent_path(), ec);
  if (!ec && ::mkdir(cache.c_str(), 0700) != 0 && errno != EEXIST)
    ec = std::error_code(errno, std::generic_category());
  if (ec || !fs::is_directory(cache, ec)) {
    return failure(OperationStage::persist, ErrorCode::storage, "无法创建更新缓存", start);
  }
  clean_update_dir(cache);
  const fs::path file = cache / new_update_file_name(resolved.manifest.version);

  auto client = build_update_client(c.timeout);
  if (!client) return failure(OperationStage::prepare, ErrorCode::configuration, kUpdateClientMessage, start);

  const MonotonicTime transfer = monotonic_now();
  auto guard = create_update_file_guard(file);
  if (!guard) return failure(OperationStage::persist, ErrorCode::storage, "无法保存更新文件", transfer);

  InstallerSink sink(c, guard->file(), total);
  platform::net::HttpsRequest request;
  request.url = resolved.manifest.download_url;
  const platform::net::TransferOutcome outcome = client->send(request, sink);
  if (sink.abandoned_) return fail("下载已取消");
  if (!outcome.head_received) {
    const TransportFailure f =
        outcome.failure == TransportFailure::none ? TransportFailure::network : outcome.failure;
    return failure(OperationStage::request, update_transport_code(f), "下载失败，请稍后重试", transfer);
  }
  if (sink.status_ < 200 || sink.status_ > 299) {
    return failure(OperationStage::request, ErrorCode::unavailable, "下载服务暂不可用", transfer);
  }
  if (sink.declared_mismatch_ || sink.oversize_) {
    return failure(OperationStage::parse, ErrorCode::size_mismatch, kSizeMismatch, transfer);
  }
  if (sink.write_failed_)
    return failure(OperationStage::persist, ErrorCode::storage, "更新文件写入失败", transfer);
  if (outcome.failure != TransportFailure::none) {
    return failure(OperationStage::request, update_transport_code(outcome.failure), "下载中断，请重试",
                   transfer);
  }
  passed(OperationStage::request, transfer);
  if (!sync_file(guard->file()))
    return failure(OperationStage::persist, ErrorCode::storage, "更新文件保存失败", transfer);

  const std::string digest = sink.sha_.finish();
  if (!package_matches_manifest(resolved.manifest, sink.received_, digest)) {
    const ErrorCode code = sink.received_ != total ? ErrorCode::size_mismatch : ErrorCode::checksum_mismatch;
    return failure(OperationStage::parse, code, kPackageMismatchMessage, transfer);
  }
  passed(OperationStage::parse, transfer);

  if (!seal_update_file(*guard)) {
    return failure(OperationStage::persist, ErrorCode::storage, "无法读取已下载的安装包", transfer);
  }
  passed(OperationStage::persist, transfer);
  if (c.emit) c.emit({"ready", total, total});

  {
    auto downloaded = c.state->downloaded_package.lock();
    if (!downloaded)
      return failure(OperationStage::persist, ErrorCode::internal, "无法记录下载结果", transfer);
    downloaded->value().reset();
    downloaded->value().emplace(DownloadedPackage{std::move(*guard), resolved});
  }
  passed(OperationStage::prepare, start);
  passed(OperationStage::persist, start);
  return {};
}

void larkwell_download_update(platform::InvokeRequest& request) {
  run_command_job(request, [](platform::InvokeRequest& r) {
    platform::App& app = *r.app;
    UpdateDownloadContext context;
    context.state = &app.state<UpdateState>();
    auto sink = app.try_state<DiagnosticsSink>();
    context.sink = sink.get();
    context.probe = system_package_probe();
    context.current_version = std::string(kProductVersion);
    context.webview2_version = webview2_runtime_version();
    context.installation_root = [] { return installation_root(); };
    context.data_folder = [&app] { return app.app_data_dir(); };
    context.emit = [&app](const UpdateProgress& p) { emit_update_progress(app, p); };
    Status done = download_update(context);
    if (done)
      r.resolver.resolve(nullptr);
    else
      r.resolver.reject(done.message());
  });
}

}  // namespace larkwell
