#include "shell/context_thread.h"

#include <pthread.h>

#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>

#include "base/log.h"
#include "kit/app_context.h"

namespace larkwell {
namespace {

struct Job {
  std::optional<platform::AppContext> context;
  std::string failure;
};

void* build_context_thread(void* raw) {
  auto* job = static_cast<Job*>(raw);
  try {
    job->context = build_app_context();
  } catch (const std::exception& e) {
    job->failure = e.what();
  } catch (...) {
    job->failure = "unknown failure";
  }
  return nullptr;
}

}  // namespace

platform::AppContext build_context_or_exit() {
  Job job;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kContextThreadStack);
  pthread_t thread;
  int rc = pthread_create(&thread, &attr, build_context_thread, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    log_error("unable to create thread with 8MiB stack: " + std::string(std::strerror(rc)) + " (os error " +
              std::to_string(rc) + ")");
    std::exit(101);
  }
  pthread_join(thread, nullptr);
  if (!job.context) {
    log_error("the application context failed during creation: " + job.failure);
    std::exit(101);
  }
  return std::move(*job.context);
}

}  // namespace larkwell
