#include <gtest/gtest.h>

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

}  // namespace
