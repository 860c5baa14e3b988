#pragma once
// While it lives, the kernel reaps this process's children itself (SIGCHLD ignored): a wait for
// a child then fails with ECHILD once the child has ended, as it would had someone else reaped
// it.
#include <csignal>

namespace mivra::testing {

class ChildrenReapedElsewhere {
 public:
  ChildrenReapedElsewhere() { old_ = std::signal(SIGCHLD, SIG_IGN); }
  ~ChildrenReapedElsewhere() { std::signal(SIGCHLD, old_); }
  ChildrenReapedElsewhere(const ChildrenReapedElsewhere&) = delete;
  ChildrenReapedElsewhere& operator=(const ChildrenReapedElsewhere&) = delete;

 private:
  void (*old_)(int) = SIG_DFL;
};

}  // namespace mivra::testing
