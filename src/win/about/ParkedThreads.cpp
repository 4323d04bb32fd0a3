#include "win/about/ParkedThreads.h"

#include <Poco/Thread.h>

#include <algorithm>
#include <vector>

void ParkUntilEnded(std::unique_ptr<Poco::Thread> thread) {
    // Never destroyed: a thread may still be starting while the program ends.
    static auto* const parked = new std::vector<std::unique_ptr<Poco::Thread>>();
    std::erase_if(*parked,
                  [](const std::unique_ptr<Poco::Thread>& each) { return each->tryJoin(0); });
    if (thread && !thread->tryJoin(0)) {
        parked->push_back(std::move(thread));
    }
}
