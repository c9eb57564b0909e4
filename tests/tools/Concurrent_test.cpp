// Two pieces of work at once: both run, on two threads, and a failure of
// either is rethrown once both have ended.
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>

#include "tools/common/Concurrent.h"

namespace {

TEST(ConcurrentTest, BothRunTogether) {
  // Each waits until the other has started: one after the other would hang.
  std::atomic<int> started{0};
  std::thread::id first, second;
  // Each side records its thread and spins until both have started; run one after the other, the
  // first would never see 2.
  const auto meet = [&](std::thread::id& id) {
    id = std::this_thread::get_id();
    ++started;
    while (started.load() < 2) std::this_thread::yield();
  };
  toolsystem::RunBoth([&] { meet(first); }, [&] { meet(second); });
  // The first piece runs on the calling thread, the second on another.
  EXPECT_EQ(first, std::this_thread::get_id());
  EXPECT_NE(second, first);
}

TEST(ConcurrentTest, AFailureIsRethrownAfterBothEnded) {
  struct Row {
    const char* what;
    bool firstThrows, secondThrows;
    const char* rethrown;
  };
  const Row rows[] = {
      {"the first fails", true, false, "first"},
      {"the second fails", false, true, "second"},
      {"both fail: the first's", true, true, "first"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    std::atomic<int> ended{0};
    const auto work = [&](bool fails, const char* name) {
      // ended counts each piece that started, so 2 shows the second ran even when the first threw.
      return [&ended, fails, name] {
        ++ended;
        if (fails) throw std::runtime_error(name);
      };
    };
    try {
      toolsystem::RunBoth(work(row.firstThrows, "first"), work(row.secondThrows, "second"));
      ADD_FAILURE() << "nothing thrown";
    } catch (const std::runtime_error& e) {
      // When both throw, the exception rethrown is the first's.
      EXPECT_EQ(std::string(e.what()), row.rethrown);
    }
    EXPECT_EQ(ended.load(), 2);
  }
}

TEST(ConcurrentTest, JointProgressCountsBothParts) {
  uint64_t lastDone = 0, lastTotal = 0;
  toolsystem::TJointProgress joint([&](uint64_t done, uint64_t total) { lastDone = done, lastTotal = total; }, 300);
  // Update sets one part's done count and reports the sum: 100, then 100 + 150 = 250, then part 0
  // raised to 150 gives 300, against the total of 300 given at construction.
  joint.Update(0, 100);
  EXPECT_EQ(lastDone, 100u);
  joint.Update(1, 150);
  EXPECT_EQ(lastDone, 250u);
  joint.Update(0, 150);
  EXPECT_EQ(lastDone, 300u);
  EXPECT_EQ(lastTotal, 300u);
}

}  // namespace
