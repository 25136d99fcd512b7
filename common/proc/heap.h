#pragma once
// The C heap of this process.

namespace common::proc {

// Hands the free memory inside the C heap back to the system. The heap keeps what was freed
// for later allocations; code that knows it will not need a large amount of it again (the
// work buffers of a job that is winding down) calls this so that the memory stops counting
// against the process. Costs a walk over the heap's free lists.
void give_back_free_heap();

}  // namespace common::proc
