/*
 * Takes storage for a PageBlock either as committed system pages (only on Windows and from
 * pagedFrom bytes on) or from new char[], and records which in paged_ so that release frees it the
 * same way. A move hands the pointer over and leaves the source empty, so only one PageBlock ever
 * frees a block.
 */
#include "calibration/page_block.h"

#include <new>
#include <utility>

#ifdef _WIN32
#include <windows.h>
#endif

namespace TavoKra {

namespace {

// Only Windows' C runtime heap keeps a grown region for a stray small block;
// elsewhere the heap maps large blocks of its own accord.
#if defined(_WIN32)
constexpr bool pagesOfItsOwn = true;
char* takePages(std::size_t size) {
    return static_cast<char*>(VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
}
void givePages(char* pages) {
    // Size 0 with MEM_RELEASE frees the whole region that takePages reserved in one call.
    VirtualFree(pages, 0, MEM_RELEASE);
}
#else
constexpr bool pagesOfItsOwn = false;
char* takePages(std::size_t) {
    return nullptr;
}
void givePages(char*) {}
#endif

}  // namespace

PageBlock::PageBlock(std::size_t size) : size_(size) {
    if (pagesOfItsOwn && size >= pagedFrom) {
        bytes_ = takePages(size);
        // VirtualAlloc gives null when it fails; throwing here matches what new char[] does.
        if (bytes_ == nullptr) throw std::bad_alloc();
        paged_ = true;
    } else {
        bytes_ = new char[size];
    }
}

PageBlock::~PageBlock() {
    release();
}

PageBlock::PageBlock(PageBlock&& other) noexcept
    : bytes_(std::exchange(other.bytes_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      paged_(std::exchange(other.paged_, false)) {}

PageBlock& PageBlock::operator=(PageBlock&& other) noexcept {
    // Without this check a self-move would free the block and then keep its dangling pointer.
    if (this != &other) {
        release();
        bytes_ = std::exchange(other.bytes_, nullptr);
        size_ = std::exchange(other.size_, 0);
        paged_ = std::exchange(other.paged_, false);
    }
    return *this;
}

void PageBlock::release() noexcept {
    if (bytes_ == nullptr) return;
    if (paged_) {
        givePages(bytes_);
    } else {
        delete[] bytes_;
    }
    // A released block is null, so the destructor after a move or a move assignment frees nothing
    // twice.
    bytes_ = nullptr;
}

}  // namespace TavoKra
