#include "platform/worker_pool.h"

#include <exception>

#include "base/log.h"

namespace larkwell::platform {

namespace {
// Set on a pool thread whose own job stopped the pool.
thread_local const WorkerPool* stopped_by_own_job = nullptr;
}  // namespace

WorkerPool::WorkerPool(std::size_t threads) {
  if (threads == 0) threads = 1;
  threads_.reserve(threads);
  for (std::size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { work(); });
}

WorkerPool::~WorkerPool() { stop(); }

bool WorkerPool::spawn(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return false;
    jobs_.push_back(std::move(job));
  }
  cv_.notify_one();
  return true;
}

void WorkerPool::stop() {
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    dropped.swap(jobs_);
  }
  cv_.notify_all();
  dropped.clear();  // outside the lock: a dropped job's captures may answer their callers
  for (auto& t : threads_) {
    if (!t.joinable()) continue;
    if (t.get_id() == std::this_thread::get_id()) {
      // Stopped by one of its own jobs: that thread leaves once the job returns.
      stopped_by_own_job = this;
      t.detach();
    } else {
      t.join();
    }
  }
}

void WorkerPool::work() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lock(mutex_);
      cv_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      if (stopping_) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    run_blocking_job(job);
    job = nullptr;
    // The pool may be gone by now: touch nothing of it.
    if (stopped_by_own_job == this) {
      stopped_by_own_job = nullptr;
      return;
    }
  }
}

void run_blocking_job(const std::function<void()>& job) {
  try {
    job();
  } catch (const std::exception& e) {
    log_warning(std::string("blocking job failed: ") + e.what());
  } catch (...) {
    log_warning("blocking job failed");
  }
}

}  // namespace larkwell::platform
