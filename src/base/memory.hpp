#pragma once

// Has the allocator hand large blocks (128 KiB and more: a request buffer grown for a large
// header, a large body) straight back to the system when they are freed. glibc does so at
// first, but raises that size after the first such block is freed, and then keeps what later
// ones took in its arenas for good, the top of each thread's arena included. Call once at
// start-up, before other threads run.
void returnLargeBlocksToTheSystem();

// Asks the allocator to give the pages it holds free back to the system. The call walks every
// arena and may take a few milliseconds on a large heap: call it seldom, after memory was
// freed, not per request. Where the allocator offers no such call it does nothing.
void releaseFreeMemory();
