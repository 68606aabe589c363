// Room for the blocks of one document's tree, released all together with
// it. On Windows it is taken in chunks that grow as the tree does: a small
// tree takes a few heap blocks, a large one pages of its own (see
// PageBlock), which leave the C runtime's heap as it was.
#ifndef KRA64_CALIBRATION_BLOCK_ARENA_H
#define KRA64_CALIBRATION_BLOCK_ARENA_H

#include "calibration/page_block.h"

#include <cstddef>
#include <vector>

namespace TavoKra {

class block_arena {
public:
    // What every piece is aligned to: what both the heap and the system's
    // pages give on every target (32-bit MinGW's heap gives 8, not 16).
    static constexpr std::size_t alignment = 8;

    // Room for size bytes, aligned to `alignment`; it stays until the arena
    // goes. Throws std::bad_alloc when there is no room.
    void* take(std::size_t size);

private:
#ifdef _WIN32
    // Chunks double up to the largest: far enough to take pages of their own
    // (PageBlock::pagedFrom), and no further, so that what the last one
    // leaves unused stays small beside a tree that needs chunks this large.
    static constexpr std::size_t firstChunk = 32 * 1024;
    static constexpr std::size_t largestChunk = 1024 * 1024;
#else
    // Elsewhere each piece is a heap block of its own: the heap fits it into
    // room freed before, whose pages are in memory already, where a larger
    // chunk would often take fresh pages.
    static constexpr std::size_t firstChunk = 0;
    static constexpr std::size_t largestChunk = 0;
#endif
    std::vector<PageBlock> chunks_;
    std::size_t used_ = 0;
};

}  // namespace TavoKra

#endif
