/*
 * On glibc, malloc_trim(0) releases free heap memory; elsewhere nothing happens.
 */
#include "common/proc/heap.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace common::proc {

void give_back_free_heap() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

}  // namespace common::proc
