#pragma once
// One running copy per user: the first start listens on a Unix socket; a later start sends it its
// working folder and arguments and ends. The receiver accepts only a peer of the same user whose
// program is this very file.

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "base/result.h"
#include "platform/single_instance_message.h"

namespace larkwell::platform {

class SingleInstanceServer {
 public:
  SingleInstanceServer(std::filesystem::path socket_path, int lock_fd, int listen_fd);
  ~SingleInstanceServer();
  SingleInstanceServer(const SingleInstanceServer&) = delete;
  SingleInstanceServer& operator=(const SingleInstanceServer&) = delete;

  // Starts received before a handler is set are kept and handed over once it is. The handler runs
  // on the server's thread.
  void set_handler(const std::function<void(SecondStart)>& handler);

 private:
  void serve();
  void take(int fd);

  std::filesystem::path socket_path_;
  int lock_fd_;
  int listen_fd_;
  int wake_fd_;
  std::mutex mutex_;
  std::function<void(SecondStart)> handler_;
  std::vector<SecondStart> pending_;
  std::thread thread_;
};

struct HandedOver {};

using InstanceClaim = std::variant<std::unique_ptr<SingleInstanceServer>, HandedOver>;

// The socket of an application identifier: $XDG_RUNTIME_DIR/<id>.instance, else the same name in
// `fallback_folder`.
std::filesystem::path instance_socket_path(const std::string& identifier,
                                           const std::filesystem::path& fallback_folder);

// Becomes the first instance, or hands `start` to the running one (which has answered once it
// has the message).
Result<InstanceClaim> claim_single_instance(const std::filesystem::path& socket_path,
                                            const SecondStart& start);

}  // namespace larkwell::platform
