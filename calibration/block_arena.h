// Room for the blocks of one document's tree, taken in chunks that grow as
// the tree does and released all together with it: a small tree takes a
// few heap blocks, a large one takes pages of its own (see PageBlock).
#ifndef KRA64_CALIBRATION_BLOCK_ARENA_H
#define KRA64_CALIBRATION_BLOCK_ARENA_H

#include "calibration/page_block.h"

#include <cstddef>
#include <vector>

namespace TavoKra {

class block_arena {
public:
    // Room for size bytes, aligned as the heap aligns its blocks; it stays
    // until the arena goes. Throws std::bad_alloc when there is no room.
    void* take(std::size_t size);

private:
    static constexpr std::size_t firstChunk = 32 * 1024;
    // Chunks double up to this: what the last one leaves unused stays small
    // beside a tree that needs chunks this large.
    static constexpr std::size_t largestChunk = 1024 * 1024;
    static constexpr std::size_t alignment = 16;

    std::vector<PageBlock> chunks_;
    std::size_t used_ = 0;
};

}  // namespace TavoKra

#endif
