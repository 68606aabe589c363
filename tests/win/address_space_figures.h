// What a 32-bit process holds of its address space, as VirtualQuery, the
// heaps and the process counters see it, for the address-space bench.
#ifndef KRA64_TESTS_WIN_ADDRESS_SPACE_FIGURES_H
#define KRA64_TESTS_WIN_ADDRESS_SPACE_FIGURES_H

#include <windows.h>

#include <atomic>
#include <cstddef>
#include <thread>

struct AddressSpace {
    // MEM_PRIVATE regions in MEM_COMMIT state: heaps, VirtualAlloc blocks,
    // thread stacks; not the mapped images.
    std::size_t privateCommitted = 0;
    std::size_t largestFree = 0;
};

// One walk of the user address space with VirtualQuery. Allocates nothing,
// so it may run while the measured code allocates.
AddressSpace walkAddressSpace();

// PagefileUsage of GetProcessMemoryInfo. Wine reports the Linux process's
// anonymous resident memory there, touched pages only.
std::size_t pagefileUsage();

struct HeapFigures {
    std::size_t blocksInUse = 0;
    std::size_t bytesInUse = 0;
    // The committed part of the heap's regions and its blocks outside them
    // (the large blocks a heap takes from VirtualAlloc).
    std::size_t committed = 0;
    std::size_t regions = 0;
};

// HeapWalk under the heap's lock.
HeapFigures walkHeap(HANDLE heap);

// A block in use, as HeapWalk shows it, with a copy of its first bytes.
struct HeapBlock {
    const void* address;
    std::size_t size;
    // The heap's regions counted from 0 in walking order; -1 for a block
    // outside every region (a large block of its own).
    int region;
    unsigned char head[64];
};

// Fills blocks with at most capacity blocks in use and regionCommitted
// with the committed bytes of at most regionCapacity regions; gives the
// number of blocks. Allocates nothing, since the heap is locked meanwhile.
std::size_t collectHeapBlocks(HANDLE heap, HeapBlock* blocks, std::size_t capacity, std::size_t* regionCommitted,
                              std::size_t regionCapacity, std::size_t& regions);

// The heap of the C runtime's malloc (msvcrt.dll's, which the module, the
// stand-in device library and this program share).
HANDLE runtimeHeap();

// Threads of this process.
unsigned threadCount();

// Walks the address space over and over on a thread of its own until
// stopped, keeping the highest private commit and resident memory and the
// smallest largest free block it saw.
class AddressSpaceSampler {
public:
    AddressSpaceSampler();
    ~AddressSpaceSampler();
    AddressSpaceSampler(const AddressSpaceSampler&) = delete;
    AddressSpaceSampler& operator=(const AddressSpaceSampler&) = delete;

    // Stops the walks (idempotent) after one more.
    void stop();
    std::size_t peakCommitted() const { return peakCommitted_; }
    std::size_t peakResident() const { return peakResident_; }
    std::size_t lowestLargestFree() const { return lowestLargestFree_; }
    unsigned walks() const { return walks_; }

private:
    void sample();

    std::atomic<bool> stopping_{false};
    std::size_t peakCommitted_ = 0;
    std::size_t peakResident_ = 0;
    std::size_t lowestLargestFree_ = static_cast<std::size_t>(-1);
    unsigned walks_ = 0;
    std::thread thread_;
};

#endif
