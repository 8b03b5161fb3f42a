/*
 * Keeps up to eight spare buffers per thread, all of one size, and hands them out before
 * allocating new ones. take() sets the size that counts: asked for another, it drops the spares,
 * and give() then frees buffers of the old size instead of keeping them.
 */
#include "wire/thread_chunk_buffers.hpp"

#include <utility>
#include <vector>

namespace lupre::wire {

namespace {

class ThreadChunkBuffers final : public protocol::ChunkBuffers {
 public:
  std::unique_ptr<char[]> take(std::size_t size) override {
    if (size != spareSize_) {
      spare_.clear();  // another server's limits on this thread: none of the spare ones fit
      spareSize_ = size;
    }
    if (spare_.empty()) {
      return std::make_unique_for_overwrite<char[]>(size);  // every byte sent is read first
    }
    std::unique_ptr<char[]> buffer = std::move(spare_.back());
    spare_.pop_back();
    return buffer;
  }
  void give(std::unique_ptr<char[]> buffer, std::size_t size) override {
    if (buffer && size == spareSize_ && spare_.size() < kept) {
      spare_.push_back(std::move(buffer));
    }
  }

 private:
  static constexpr std::size_t kept = 8;
  static thread_local std::vector<std::unique_ptr<char[]>> spare_;
  static thread_local std::size_t spareSize_;
};

thread_local std::vector<std::unique_ptr<char[]>> ThreadChunkBuffers::spare_;
thread_local std::size_t ThreadChunkBuffers::spareSize_ = 0;

}  // namespace

protocol::ChunkBuffers& threadChunkBuffers() {
  // One object serves all threads: its state is static and thread_local, so each caller meets its
  // own thread's spares.
  static ThreadChunkBuffers buffers;
  return buffers;
}

}  // namespace lupre::wire
