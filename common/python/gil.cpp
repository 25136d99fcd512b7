/*
 * Sleeps a day at a time without end, so the thread never returns.
 */
#include "common/python/gil.h"

#include <chrono>
#include <thread>

namespace common::py {

void park_forever() {
    for (;;) std::this_thread::sleep_for(std::chrono::hours(24));
}

}  // namespace common::py
