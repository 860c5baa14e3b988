#pragma once
// The asynchronous task runtime: a pool of worker threads for command tasks, and a separate
// thread for each piece of blocking work.
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <type_traits>
#include <vector>

namespace mivra::host {

class TaskRuntime {
 public:
  explicit TaskRuntime(unsigned workers = 0);  // 0: one per core, at least two
  ~TaskRuntime();                              // lets running tasks finish; drops queued ones
  TaskRuntime(const TaskRuntime&) = delete;
  TaskRuntime& operator=(const TaskRuntime&) = delete;

  // Starts a task. Dropping the returned handle neither stops nor waits for it.
  std::shared_future<void> spawn(std::function<void()> task);

  // Runs blocking work on a thread of its own; the future joins it.
  template <class F>
  static auto spawn_blocking(F&& work) -> std::future<std::invoke_result_t<F>> {
    return std::async(std::launch::async, std::forward<F>(work));
  }

 private:
  void worker();
  std::mutex lock_;
  std::condition_variable wake_;
  std::deque<std::packaged_task<void()>> queue_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace mivra::host
