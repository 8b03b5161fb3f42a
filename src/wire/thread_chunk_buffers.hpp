#pragma once

#include "protocol/chunk_buffers.hpp"

namespace lupre::wire {

// Chunk buffers for file answers, a few kept per I/O thread: a fresh buffer for every answer
// would have the allocator hand memory back to the system and fault it in again each time.
// Each thread keeps its own, so no lock is taken.
protocol::ChunkBuffers& threadChunkBuffers();

}  // namespace lupre::wire
