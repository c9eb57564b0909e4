// Two pieces of work at once, for the tools: the package builder compresses
// its two payloads side by side and inspect decodes them side by side.
// Linux: ConcurrentPosix.cpp (std::thread); Windows: ConcurrentWindows.cpp
// (CreateThread, since MinGW's win32 thread model has no std::thread).
#pragma once

#include <stdint.h>

#include <atomic>
#include <exception>
#include <functional>
#include <utility>

namespace toolsystem {

// Runs `first` on the calling thread and `second` on a thread of its own,
// and returns when both have ended. When either throws, the exception is
// rethrown here once both have ended (the first's when both throw). When no
// thread can be started, `second` runs after `first` on the calling thread.
void RunBoth(const std::function<void()>& first, const std::function<void()>& second);

// Runs `work` and returns what it threw, or nullptr: for RunBoth's threads.
inline std::exception_ptr Captured(const std::function<void()>& work) {
  try {
    work();
    return nullptr;
  } catch (...) {
    return std::current_exception();
  }
}

// Rethrows the first of `first` and `second` that holds an exception.
inline void RethrowEither(const std::exception_ptr& first, const std::exception_ptr& second) {
  if (first) std::rethrow_exception(first);
  if (second) std::rethrow_exception(second);
}

// The progress of two pieces of work run by RunBoth, reported as one: the
// counts done of both against `total`, by one thread at a time (a thread
// that finds the other reporting leaves its report out; the next report
// counts its part too).
class TJointProgress {
 public:
  using ReportFunction = std::function<void(uint64_t done, uint64_t total)>;
  TJointProgress(ReportFunction report, uint64_t total) : report_(std::move(report)), total_(total) {}

  // Takes the count done of part 0 or 1 and reports the sum.
  void Update(int part, uint64_t done) {
    done_[part].store(done);
    if (reporting_.test_and_set(std::memory_order_acquire)) return;
    Report();
    reporting_.clear(std::memory_order_release);
  }

  // Reports the sum once more: after RunBoth, so that the last counts of
  // both parts are heard even where the other thread was reporting.
  void Report() { report_(done_[0].load() + done_[1].load(), total_); }

 private:
  ReportFunction report_;
  uint64_t total_;
  std::atomic<uint64_t> done_[2] = {{0}, {0}};
  std::atomic_flag reporting_ = ATOMIC_FLAG_INIT;
};

}  // namespace toolsystem
