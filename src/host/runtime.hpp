#pragma once
// The asynchronous task runtime: a pool of worker threads for command tasks, started as tasks
// come, and a thread of its own for each piece of blocking work.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <expected>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

namespace mivra::host {

class TaskRuntime {
 public:
  explicit TaskRuntime(unsigned workers = 0);  // at most; 0: one per core, at least two
  ~TaskRuntime();                              // lets running tasks finish; drops queued ones
  TaskRuntime(const TaskRuntime&) = delete;
  TaskRuntime& operator=(const TaskRuntime&) = delete;

  // Starts a task on a worker. No worker exists before the first task; one more starts when a
  // task finds every started worker busy, up to the limit. A task here must not wait for the
  // network or a child process: that is blocking work (spawn_blocking). Dropping the returned
  // handle neither stops nor waits for the task.
  std::shared_future<void> spawn(std::function<void()> task);

  // Runs blocking work (a wait for the network, a child process or the system) on a thread
  // made for it, which ends with the work: a wait that never ends holds no worker and starves
  // no other task. The future gives the work's result; dropping it neither stops nor waits for
  // the work.
  template <class F>
  static auto spawn_blocking(F&& work) -> std::future<std::invoke_result_t<F>> {
    std::packaged_task<std::invoke_result_t<F>()> task(std::forward<F>(work));
    auto result = task.get_future();
    std::thread(std::move(task)).detach();
    return result;
  }

  // Runs blocking work through spawn_blocking and waits for its result. Work that ends by an
  // exception comes back as the runtime's text for it (see panic_text).
  template <class F>
  static auto run_blocking(F&& work) -> std::expected<std::invoke_result_t<F>, std::string> {
    const std::uint64_t id = next_blocking_id();
    try {
      auto done = spawn_blocking(std::forward<F>(work));
      if constexpr (std::is_void_v<std::invoke_result_t<F>>) {
        done.get();
        return {};
      } else {
        return done.get();
      }
    } catch (...) {
      return std::unexpected(panic_text(id, std::current_exception()));
    }
  }

  // The name that each worker thread carries.
  static constexpr const char* kWorkerName = "mivra-worker";

  // "task N panicked", followed by ` with message "..."` when the exception carried a text.
  static std::string panic_text(std::uint64_t id, std::exception_ptr error);
  // Numbers the pieces of blocking work, from 1, for the failure texts.
  static std::uint64_t next_blocking_id();

 private:
  // Shared with the workers, so that a worker outlives the runtime safely when a task of its
  // own drops the last owner of the runtime.
  struct Queue {
    std::mutex lock;
    std::condition_variable wake;
    std::deque<std::packaged_task<void()>> tasks;
    unsigned idle = 0;  // workers waiting for a task
    bool stopping = false;
  };
  static void worker(std::shared_ptr<Queue> queue);
  std::shared_ptr<Queue> queue_ = std::make_shared<Queue>();
  unsigned limit_;
  std::vector<std::thread> threads_;  // guarded by the queue's lock
};

}  // namespace mivra::host
