/*
 * Keeps two values per thread: a ban on waiting, which is never lifted, and one carried object,
 * emptied by takeCarriedOver() or by CarriedOver's destructor.
 */
#include "base/would_block.hpp"

#include <utility>

namespace {

thread_local bool blockingForbidden = false;
thread_local std::shared_ptr<void> carriedOver;

}  // namespace

bool mayBlock() {
  return !blockingForbidden;
}

void forbidBlockingOnThisThread() {
  blockingForbidden = true;
}

std::shared_ptr<void> takeCarriedOver() {
  return std::exchange(carriedOver, nullptr);
}

CarriedOver::CarriedOver(std::shared_ptr<void> carried) {
  carriedOver = std::move(carried);
}

CarriedOver::~CarriedOver() {
  carriedOver.reset();
}
