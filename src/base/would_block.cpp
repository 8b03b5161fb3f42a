#include "base/would_block.hpp"

namespace {

thread_local bool blockingForbidden = false;

}  // namespace

bool mayBlock() {
  return !blockingForbidden;
}

void forbidBlockingOnThisThread() {
  blockingForbidden = true;
}
