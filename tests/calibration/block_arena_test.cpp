#include "calibration/block_arena.h"
#include "calibration/page_block.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

namespace {

struct Taken {
    unsigned char* bytes;
    std::size_t size;
};

}  // namespace

// Small and large requests in turn, across the growth of the chunks and
// beyond the largest chunk: every piece is aligned, keeps what was written
// into it, and overlaps no other.
TEST(BlockArena, PiecesAreAlignedAndKeepTheirBytesAcrossChunks) {
    const std::vector<std::size_t> sizes = {1, 7, 16, 7168, 3072, 2048, 40000, 300000, 1048576, 3 * 1048576 + 5, 24};
    TavoKra::block_arena arena;
    std::vector<Taken> taken;
    for (int round = 0; round < 4; ++round) {
        for (const std::size_t size : sizes) {
            auto* bytes = static_cast<unsigned char*>(arena.take(size));
            ASSERT_EQ(reinterpret_cast<std::uintptr_t>(bytes) % TavoKra::block_arena::alignment, 0u) << size;
            std::memset(bytes, static_cast<int>(taken.size() & 0xff), size);
            taken.push_back(Taken{bytes, size});
        }
    }
    for (std::size_t i = 0; i < taken.size(); ++i) {
        const unsigned char mark = static_cast<unsigned char>(i & 0xff);
        EXPECT_EQ(taken[i].bytes[0], mark) << i;
        EXPECT_EQ(taken[i].bytes[taken[i].size - 1], mark) << i;
        for (std::size_t j = i + 1; j < taken.size(); ++j) {
            const bool apart =
                taken[i].bytes + taken[i].size <= taken[j].bytes || taken[j].bytes + taken[j].size <= taken[i].bytes;
            EXPECT_TRUE(apart) << i << " and " << j;
        }
    }
}

// A block from the heap and one from the system's pages (on Windows) move
// their ownership without a copy and are released once.
TEST(PageBlock, MovesItsBytesWithoutACopy) {
    for (const std::size_t size : {std::size_t{64}, TavoKra::PageBlock::pagedFrom + 1}) {
        TavoKra::PageBlock block(size);
        std::memset(block.data(), 'k', size);
        char* const bytes = block.data();
        TavoKra::PageBlock moved(std::move(block));
        EXPECT_EQ(moved.data(), bytes);
        EXPECT_EQ(moved.size(), size);
        EXPECT_EQ(block.data(), nullptr);
        TavoKra::PageBlock assigned(16);
        assigned = std::move(moved);
        EXPECT_EQ(assigned.data(), bytes);
        EXPECT_EQ(assigned.data()[size - 1], 'k');
    }
}
