/*
 * Runs two pieces of work at once with std::thread, the second on a helper thread and the first on
 * the caller; when no thread can be started, both run in turn on the caller.
 */
#include <system_error>
#include <thread>

#include "tools/common/Concurrent.h"

namespace toolsystem {

void RunBoth(const std::function<void()>& first, const std::function<void()>& second) {
  std::exception_ptr secondError;
  std::thread helper;
  try {
    helper = std::thread([&] { secondError = Captured(second); });
  } catch (const std::system_error&) {
    const std::exception_ptr firstError = Captured(first);
    RethrowEither(firstError, Captured(second));
    return;
  }
  const std::exception_ptr firstError = Captured(first);
  // The join comes before the rethrow, because the helper writes secondError, a local it holds by
  // reference.
  helper.join();
  RethrowEither(firstError, secondError);
}

}  // namespace toolsystem
