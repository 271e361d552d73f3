/*
 * Asks glibc's malloc_trim to release free heap pages; elsewhere does nothing.
 */
#include "ui/foundation/freed_memory.h"

#include <malloc.h>

namespace ostrel::ui {

void returnFreedMemory() {
#if defined(__GLIBC__)
  (void)malloc_trim(0);
#endif
}

}  // namespace ostrel::ui
