#pragma once

// Sets the allocator up for a server with `busyThreads` threads that allocate on every request:
// at most that many arenas (the default grows to eight per CPU, each holding memory of its
// own), and freed memory kept for reuse up to a few megabytes per arena instead of going back
// to the system at every large free, which costs a page-table flush on every CPU the process
// runs on, and a fresh page fault for each page when the next answer is built.
void tuneAllocator(unsigned busyThreads);

// Gives the free memory the allocator keeps back to the system: after a burst of large,
// short-lived buffers (a machine file that has been read and decoded) that will not recur.
void releaseFreeMemory();
