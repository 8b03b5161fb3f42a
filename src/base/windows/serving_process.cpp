#include "base/serving_process.hpp"

namespace lupre::base {

// Sockets have no descriptor limit to raise and raise no signal on a closed peer.
void prepareServingProcess() {}

}  // namespace lupre::base
