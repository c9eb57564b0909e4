/*
 * Wraps the process heap: Allocate and Reallocate end the process with code 0 when refused, while
 * TryReallocate returns null instead.
 */
#include "platform/Memory.h"

#include "platform/Platform.h"

namespace platform {

void* TryReallocate(void* block, size_t size) {
  // A zero-byte request asks the heap for one byte instead.
  if (size == 0) size = 1;
  return block == nullptr ? HeapAlloc(size) : HeapReAlloc(block, size);
}

void* Allocate(size_t size) { return Reallocate(nullptr, size); }

void* Reallocate(void* block, size_t size) {
  void* moved = TryReallocate(block, size);
  if (moved == nullptr) ExitProcess(0);
  return moved;
}

void Release(void* block) {
  if (block != nullptr) HeapFree(block);
}

}  // namespace platform
