#pragma once

namespace lupre::base {

// What an accept's failure means, by the system's error number (Winsock's on Windows).
//
// Whether an accept loop outlives it: the process or the system is short of something for now,
// or the client went away before it was taken.
bool acceptErrorPasses(int systemError);
// Whether it ran out of descriptors (sockets): closing a waiting connection makes room.
bool acceptRanOutOfDescriptors(int systemError);

}  // namespace lupre::base
