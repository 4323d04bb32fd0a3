// The helper thread of the chunk loops and the kept chunk buffers.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "engine/base/ErrorHandler.h"
#include "engine/chunks/ChunkBuffer.h"
#include "engine/chunks/ChunkWorker.h"

namespace {

// The bool goes straight to ChunkWorker's constructor, and the instantiation below names true
// "Threaded" and false "Inline", so each test here runs against both kinds of worker.
class ChunkWorkerTest : public ::testing::TestWithParam<bool> {};

TEST_P(ChunkWorkerTest, JobsRunInTurnAndTheirErrorsComeOutOfWait) {
    ChunkWorker worker(GetParam());
    std::vector<int> done;
    for (int job = 0; job < 3; ++job) {
        // Each Start is followed by its own Wait, so no two jobs overlap and done must read 0, 1,
        // 2 in that order.
        worker.Start([&done, job] { done.push_back(job); });
        worker.Wait();
    }
    EXPECT_EQ(done, (std::vector<int>{0, 1, 2}));

    // The job's exception does not come out of Start; the test expects it to come out of the next
    // Wait with its code unchanged.
    worker.Start([] { throw ErrorHandler(kWriteFailed, "Unable to write file x(disk full?)"); });
    try {
        worker.Wait();
        ADD_FAILURE() << "no error";
    } catch (const ErrorHandler& error) {
        EXPECT_EQ(error.m_code, kWriteFailed);
    }
    // The error was handed over once; the worker goes on.
    worker.Start([&done] { done.push_back(3); });
    EXPECT_NO_THROW(worker.Wait());
    EXPECT_EQ(done.back(), 3);
}

TEST_P(ChunkWorkerTest, GoingAwayWaitsForTheJobInProgress) {
    std::atomic<bool> finished{false};
    {
        // The worker goes out of scope with no Wait, so the check below passes only if destruction
        // blocks until the 50 ms job has set finished.
        ChunkWorker worker(GetParam());
        worker.Start([&finished] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            finished = true;
        });
    }
    EXPECT_TRUE(finished);
}

INSTANTIATE_TEST_SUITE_P(Kinds, ChunkWorkerTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Threaded" : "Inline"; });

TEST(ChunkBuffer, AReleasedBufferServesTheNextUser) {
    const unsigned char* first = nullptr;
    {
        // Chunk buffers are expected to start on a 4096-byte boundary.
        const ChunkBuffer buffer;
        first = buffer.Data();
        EXPECT_EQ(reinterpret_cast<uintptr_t>(first) % 4096, 0u);
    }
    // The first buffer has already been destroyed, and the test expects its memory to be handed to
    // this new one rather than freed.
    const ChunkBuffer again;
    EXPECT_EQ(again.Data(), first);
}

}  // namespace
