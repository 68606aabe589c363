/*
 * Gives out pieces from the newest chunk and opens a larger chunk when the rest does not fit;
 * used_ counts what that chunk has given.
 */
#include "calibration/block_arena.h"

#include <algorithm>

namespace TavoKra {

void* block_arena::take(std::size_t size) {
    // Rounds up to a multiple of alignment: 13 becomes 16.
    size = (size + alignment - 1) & ~(alignment - 1);
    if (chunks_.empty() || chunks_.back().size() - used_ < size) {
        const std::size_t grown = chunks_.empty() ? firstChunk : std::min(2 * chunks_.back().size(), largestChunk);
        chunks_.emplace_back(std::max(grown, size));
        used_ = 0;
    }
    void* taken = chunks_.back().data() + used_;
    used_ += size;
    return taken;
}

}  // namespace TavoKra
