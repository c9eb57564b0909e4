/*
 * Runs two pieces of work at once with a Win32 thread: RunSecond runs the second on its own thread
 * and stores what it threw in a SecondWork on the caller's stack, while the first runs on the
 * caller; when CreateThread fails, both run in turn.
 */
#include <windows.h>

#include "tools/common/Concurrent.h"

namespace toolsystem {
namespace {

struct SecondWork {
  const std::function<void()>* work;
  std::exception_ptr error;
};

DWORD WINAPI RunSecond(void* parameter) {
  SecondWork& second = *static_cast<SecondWork*>(parameter);
  second.error = Captured(*second.work);
  return 0;
}

}  // namespace

void RunBoth(const std::function<void()>& first, const std::function<void()>& second) {
  SecondWork helper{&second, nullptr};
  const HANDLE thread = CreateThread(nullptr, 0, RunSecond, &helper, 0, nullptr);
  if (!thread) {
    const std::exception_ptr firstError = Captured(first);
    RethrowEither(firstError, Captured(second));
    return;
  }
  const std::exception_ptr firstError = Captured(first);
  // The wait must end before helper.error is read or the function returns, since the thread writes
  // into this stack frame.
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
  RethrowEither(firstError, helper.error);
}

}  // namespace toolsystem
