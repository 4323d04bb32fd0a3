#include <gtest/gtest.h>

#include <thread>

#include "engine/chunks/ChunkBuffer.h"
#include "engine/pipeline/FlightControl.h"
#include "engine/run/FlightOrder.h"

namespace {

// The room of the files in flight admits as many cipher chains at once as
// the run has: a file of more than one chunk and a compression filter each
// take a chain's room, a file of one chunk waits for room too, and files of
// a few pages never wait.
TEST(FlightOrderTest, AdmitsOneChainPerChainOfRoom) {
    const uint64_t largeFile = FlightOrder::DataCost(ChunkBuffer::kSize + 1);
    const uint64_t compression = FlightOrder::DataCost(FlightControl::kWholeChunks);
    const uint64_t oneChunk = FlightOrder::DataCost(ChunkBuffer::kSize);
    EXPECT_EQ(FlightOrder::DataCost(64 * 1024), 0u);
    for (const unsigned chains : {1u, 2u, 3u}) {
        SCOPED_TRACE(std::to_string(chains) + " chains");
        FlightOrder order(false, chains);
        for (unsigned index = 0; index < chains; ++index) {
            const uint64_t step = index % 2 == 0 ? largeFile : compression;
            ASSERT_TRUE(order.DataFits(step));
            order.AcquireData(index, step);
        }
        EXPECT_FALSE(order.DataFits(largeFile));
        EXPECT_FALSE(order.DataFits(compression));
        EXPECT_FALSE(order.DataFits(oneChunk));
        order.ReleaseData(largeFile);
        EXPECT_TRUE(order.DataFits(largeFile));
    }
}

// Ctrl-C while a later file waits for room: that file's wait ends in the
// stop's error and it holds nothing, so that the files before the stop, which
// still finish, find the room they had. Giving back room never granted would
// wrap the room's count, and the next file to ask would wait for ever.
TEST(FlightOrderTest, AWaitEndedByAStopHoldsNoRoom) {
    const uint64_t largeFile = ChunkBuffer::kSize + 1;
    const uint64_t oneChunk = ChunkBuffer::kSize;
    FlightOrder order(false, 1);
    HeldRoom first(order, 0);
    first.Take(largeFile);
    std::thread later([&order, largeFile] {
        HeldRoom third(order, 2);
        EXPECT_THROW(third.Take(largeFile), ErrorHandler);  // waits for the first's room
    });
    order.Ended(1, ErrorHandler(-28, "Break by user."));
    later.join();
    EXPECT_FALSE(order.DataFits(FlightOrder::DataCost(oneChunk)));  // still the first's
    first.GiveBack();
    ASSERT_TRUE(order.DataFits(FlightOrder::DataCost(oneChunk)));
    first.Take(oneChunk);  // the first file's next step: room at once
    first.GiveBack();
}

}  // namespace
