#include "host/runtime.hpp"

#include <algorithm>
#include <atomic>
#include <system_error>

#ifdef __linux__
#include <pthread.h>
#endif

namespace mivra::host {

TaskRuntime::TaskRuntime(unsigned workers)
    : limit_(workers != 0 ? workers : std::max(2u, std::thread::hardware_concurrency())) {}

TaskRuntime::~TaskRuntime() {
  std::vector<std::thread> threads;
  {
    std::lock_guard guard(queue_->lock);
    queue_->stopping = true;
    queue_->tasks.clear();
    threads.swap(threads_);
  }
  queue_->wake.notify_all();
  for (auto& t : threads) {
    // A task that released the last owner of the runtime ends it on a worker's own thread:
    // that worker cannot be joined from itself; it sees the stop and ends by itself.
    if (t.get_id() == std::this_thread::get_id())
      t.detach();
    else
      t.join();
  }
}

std::shared_future<void> TaskRuntime::spawn(std::function<void()> task) {
  std::packaged_task<void()> packaged([task = std::move(task)] {
    try {
      task();
    } catch (...) {
      // A task answers its own call; nothing to report here.
    }
  });
  auto done = packaged.get_future().share();
  {
    std::lock_guard guard(queue_->lock);
    queue_->tasks.push_back(std::move(packaged));
    if (queue_->tasks.size() > queue_->idle && threads_.size() < limit_) {
      try {
        threads_.emplace_back(worker, queue_);
      } catch (const std::system_error&) {
        // Without any worker the task would wait forever: its caller learns now that it cannot
        // run. With one, the task runs when a started worker is free.
        if (threads_.empty()) {
          queue_->tasks.pop_back();
          throw;
        }
      }
    }
  }
  queue_->wake.notify_one();
  return done;
}

void TaskRuntime::worker(std::shared_ptr<Queue> queue) {
#ifdef __linux__
  // Named so that the system's thread lists (ps, /proc, a debugger) tell the workers apart.
  pthread_setname_np(pthread_self(), kWorkerName);
#endif
  while (true) {
    std::packaged_task<void()> task;
    {
      std::unique_lock guard(queue->lock);
      ++queue->idle;
      queue->wake.wait(guard, [&] { return queue->stopping || !queue->tasks.empty(); });
      --queue->idle;
      if (queue->stopping) return;
      task = std::move(queue->tasks.front());
      queue->tasks.pop_front();
    }
    task();
  }
}

std::uint64_t TaskRuntime::next_blocking_id() {
  static std::atomic<std::uint64_t> next{1};
  return next.fetch_add(1, std::memory_order_relaxed);
}

std::string TaskRuntime::panic_text(std::uint64_t id, std::exception_ptr error) {
  std::string text = "task " + std::to_string(id) + " panicked";
  try {
    if (error) std::rethrow_exception(error);
  } catch (const std::exception& e) {
    text += " with message \"" + std::string(e.what()) + "\"";
  } catch (...) {
    // Nothing readable to add.
  }
  return text;
}

}  // namespace mivra::host
