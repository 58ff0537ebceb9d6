#pragma once
// The blocking pool: a fixed set of threads that run jobs which may block (database, files,
// network). Jobs still queued when the pool stops are dropped unrun.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace larkwell::platform {

// Runs one job behind the pool's barrier: a job that throws has already poisoned whatever it held,
// so the failure is reported and goes no further. For threads that run a pool's kind of job.
void run_blocking_job(const std::function<void()>& job);

class WorkerPool {
 public:
  explicit WorkerPool(std::size_t threads);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // False once the pool has stopped; the job is then dropped.
  bool spawn(std::function<void()> job);

  // Waits for the running jobs, drops the queued ones. From one of the jobs too, after which the
  // pool may be destroyed there as well: that job's thread leaves once it returns.
  void stop();

 private:
  void work();

  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> jobs_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace larkwell::platform
