#pragma once
// Where the interpreter's small-object allocator gets its arenas from.
//
// Python keeps its small objects in arenas of 1 MiB that it maps one at a time. Each first
// touch of one of their 4 KiB pages is a page fault, and on virtual machines first touches are
// slow: making a large listing's records (some 100 MB of small objects) spent most of its time
// in them. Arenas taken from large regions that the kernel may back with 2 MiB pages fault
// once per 2 MiB instead, and while many objects are being made (ArenasAhead) threads of ours
// commit the space just ahead of the interpreter's use, so that those faults are taken off
// the interpreter's thread.
#include <thread>
#include <vector>

namespace common::py {

// Makes the interpreter take its arenas from regions advised for huge pages (when the
// system's transparent huge pages allow it, as in their usual "madvise" setting; otherwise
// only the faults move). Arenas already taken, and those of an allocator installed before,
// are still given back the way they came. Once per process; call with the GIL held.
void use_large_page_arenas();

// While it lives, threads of ours keep a few MiB of arena space committed ahead of the
// interpreter's use. For code about to make many objects; the memory committed and not yet
// used when it ends (two huge pages at most) serves the arenas taken later.
class ArenasAhead {
public:
    ArenasAhead();
    ~ArenasAhead();
    ArenasAhead(const ArenasAhead&) = delete;
    ArenasAhead& operator=(const ArenasAhead&) = delete;

private:
    bool stop_ = false;  // under the arenas' lock
    std::vector<std::thread> threads_;
};

}  // namespace common::py
