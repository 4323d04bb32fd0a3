#pragma once

#include <memory>

namespace Poco {
class Thread;
}

// Keeps POCO threads that their owner let go of while they still ran, until
// they have ended. A POCO thread reads its Thread object while it starts, and
// a thread at the lowest priority may take long to start on a busy machine:
// the object must outlive that, and its owner must not wait for it.
// Ended threads are joined and freed at the next call; those still running
// when the program ends are left to the system. Call on one thread only.
void ParkUntilEnded(std::unique_ptr<Poco::Thread> thread);
