// A block of memory for a load's buffers. On Windows a large one is taken
// from the system's pages rather than from the C runtime's heap: it goes
// back whole when released, so that a large load leaves no grown heap
// behind. The heap cannot give back a region in which a small block of
// another library has settled meanwhile, and in a 32-bit process such a
// region splits the address space for good.
#ifndef KRA64_CALIBRATION_PAGE_BLOCK_H
#define KRA64_CALIBRATION_PAGE_BLOCK_H

#include <cstddef>

namespace TavoKra {

class PageBlock {
public:
    // Blocks from this size on come from the system's pages (on Windows).
    static constexpr std::size_t pagedFrom = 256 * 1024;

    PageBlock() = default;
    // Room for size bytes, aligned as the heap aligns its blocks, content
    // undefined. Throws std::bad_alloc when there is no room.
    explicit PageBlock(std::size_t size);
    ~PageBlock();
    PageBlock(PageBlock&& other) noexcept;
    PageBlock& operator=(PageBlock&& other) noexcept;
    PageBlock(const PageBlock&) = delete;
    PageBlock& operator=(const PageBlock&) = delete;

    char* data() const { return bytes_; }
    std::size_t size() const { return size_; }

private:
    void release() noexcept;

    char* bytes_ = nullptr;
    std::size_t size_ = 0;
    bool paged_ = false;
};

}  // namespace TavoKra

#endif
