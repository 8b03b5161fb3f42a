#include "base/serving_process.hpp"

// Sockets have no descriptor limit to raise and raise no signal on a closed peer.
void prepareServingProcess() {}
