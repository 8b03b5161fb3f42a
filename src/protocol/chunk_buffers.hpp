#pragma once

#include <cstddef>
#include <memory>

namespace lupre::protocol {

// Where a protocol core takes the buffers it reads an answer's file chunks into, and gives them
// back once the answer is out. The connections keep a few per I/O thread; without one, a core
// makes each anew.
class ChunkBuffers {
 public:
  virtual std::unique_ptr<char[]> take(std::size_t size) = 0;
  virtual void give(std::unique_ptr<char[]> buffer, std::size_t size) = 0;

 protected:
  ChunkBuffers() = default;
  ~ChunkBuffers() = default;
  ChunkBuffers(const ChunkBuffers&) = default;
  ChunkBuffers& operator=(const ChunkBuffers&) = default;
};

}  // namespace lupre::protocol
