#pragma once

namespace lupre::base {

// Sets the allocator up for a server with `busyThreads` threads that allocate on every request:
// at most that many arenas (the default grows to eight per CPU, each holding memory of its
// own); blocks up to a management page of some thousand machines taken from the arenas and kept
// there for the next answer, instead of being mapped and unmapped each time, which costs a
// page-table flush on every CPU the process runs on and a page fault per page; larger ones (a
// header buffer grown to the limit, a large body) handed straight back when freed. Fixed values
// also end glibc's own raising of both thresholds, after which it keeps every large block for
// good. Call once at start-up, before other threads run.
void tuneAllocator(unsigned busyThreads);

// Asks the allocator to give the pages it holds free back to the system. The call walks every
// arena and may take a few milliseconds on a large heap: call it seldom, after memory was
// freed, not per request. Where the allocator offers no such call it does nothing.
void releaseFreeMemory();

}  // namespace lupre::base
