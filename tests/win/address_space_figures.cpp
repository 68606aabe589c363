/*
 * Gathers the figures the bench records. A VirtualQuery walk over the whole user address space
 * yields private commit and the largest free region; the process's PagefileUsage comes from the
 * process memory counters; a locked HeapWalk yields a heap's totals or copies of its busy blocks;
 * a Toolhelp snapshot yields the thread count. AddressSpaceSampler repeats the walk on a thread of
 * its own, about once a millisecond, from construction until stop(). It keeps the highest commit
 * and usage and the lowest largest free block, and takes one more sample after the join.
 */
#include "address_space_figures.h"

#include <malloc.h>
#include <psapi.h>
#include <tlhelp32.h>

#include <algorithm>
#include <cstring>

AddressSpace walkAddressSpace() {
    SYSTEM_INFO system;
    GetSystemInfo(&system);
    const auto* address = static_cast<const char*>(system.lpMinimumApplicationAddress);
    const auto* end = static_cast<const char*>(system.lpMaximumApplicationAddress);
    AddressSpace space;
    MEMORY_BASIC_INFORMATION region;
    // Each VirtualQuery describes a run of pages in one state starting at address. The walk ends
    // at the top of the application range or at the first failed query.
    while (address < end && VirtualQuery(address, &region, sizeof region) == sizeof region) {
        if (region.State == MEM_FREE) {
            space.largestFree = std::max<std::size_t>(space.largestFree, region.RegionSize);
        } else if (region.State == MEM_COMMIT && region.Type == MEM_PRIVATE) {
            space.privateCommitted += region.RegionSize;
        }
        const char* next = static_cast<const char*>(region.BaseAddress) + region.RegionSize;
        // Ends the walk if a region would not move address forward, e.g. a zero RegionSize, rather
        // than looping on it.
        if (next <= address) break;
        address = next;
    }
    return space;
}

std::size_t pagefileUsage() {
    PROCESS_MEMORY_COUNTERS counters = {};
    counters.cb = sizeof counters;
    // A failed query gives 0.
    if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) return 0;
    return counters.PagefileUsage;
}

namespace {

// Walks the heap under its lock: region(entry) for each region, then
// block(entry, data, inRegion) for each block in use, inRegion telling
// whether it lies inside the region seen last.
template <typename Region, typename Block>
void walkHeapEntries(HANDLE heap, Region region, Block block) {
    // If the lock cannot be taken, nothing is walked and the caller's figures stay zero. Holding
    // the lock keeps other threads' allocations from changing the heap during the walk.
    if (!HeapLock(heap)) return;
    PROCESS_HEAP_ENTRY entry = {};
    const char* regionStart = nullptr;
    const char* regionEnd = nullptr;
    while (HeapWalk(heap, &entry)) {
        const auto* data = static_cast<const char*>(entry.lpData);
        if (entry.wFlags & PROCESS_HEAP_REGION) {
            region(entry);
            regionStart = data;
            // lpLastBlock marks where the region's range ends. Busy blocks that lie outside the
            // last region seen get inRegion false.
            regionEnd = static_cast<const char*>(entry.Region.lpLastBlock);
        } else if (entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) {
            block(entry, data, data >= regionStart && data < regionEnd);
        }
    }
    HeapUnlock(heap);
}

}  // namespace

HeapFigures walkHeap(HANDLE heap) {
    HeapFigures figures;
    walkHeapEntries(
        heap,
        [&](const PROCESS_HEAP_ENTRY& entry) {
            ++figures.regions;
            figures.committed += entry.Region.dwCommittedSize;
        },
        [&](const PROCESS_HEAP_ENTRY& entry, const char*, bool inRegion) {
            ++figures.blocksInUse;
            figures.bytesInUse += entry.cbData;
            // Blocks outside any region are committed apart from the regions, so their size and
            // overhead are added to committed here.
            if (!inRegion) figures.committed += entry.cbData + entry.cbOverhead;
        });
    return figures;
}

std::size_t collectHeapBlocks(HANDLE heap, HeapBlock* blocks, std::size_t capacity, std::size_t* regionCommitted,
                              std::size_t regionCapacity, std::size_t& regions) {
    regions = 0;
    std::size_t count = 0;
    walkHeapEntries(
        heap,
        [&](const PROCESS_HEAP_ENTRY& entry) {
            // Regions beyond regionCapacity are still counted, though their sizes are not stored.
            if (regions < regionCapacity) regionCommitted[regions] = entry.Region.dwCommittedSize;
            ++regions;
        },
        [&](const PROCESS_HEAP_ENTRY& entry, const char* data, bool inRegion) {
            // Blocks beyond capacity are dropped, but the walk goes on so that regions stays
            // complete.
            if (count >= capacity) return;
            HeapBlock& block = blocks[count++];
            block.address = data;
            block.size = entry.cbData;
            // The index of the region seen last, or -1 for a block outside it.
            block.region = inRegion ? static_cast<int>(regions) - 1 : -1;
            // Zeroing first pads blocks shorter than head, e.g. a 6-byte block keeps zeros after
            // its sixth byte.
            std::memset(block.head, 0, sizeof block.head);
            std::memcpy(block.head, data, std::min<std::size_t>(entry.cbData, sizeof block.head));
        });
    return count;
}

HANDLE runtimeHeap() {
    // The C runtime reports its heap handle as an intptr_t, hence the cast.
    return reinterpret_cast<HANDLE>(_get_heap_handle());
}

unsigned threadCount() {
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return 0;
    unsigned count = 0;
    THREADENTRY32 thread = {};
    thread.dwSize = sizeof thread;
    for (BOOL more = Thread32First(snapshot, &thread); more; more = Thread32Next(snapshot, &thread)) {
        // The snapshot lists threads of every process, so only this process's are counted.
        if (thread.th32OwnerProcessID == GetCurrentProcessId()) ++count;
    }
    CloseHandle(snapshot);
    return count;
}

AddressSpaceSampler::AddressSpaceSampler() {
    // The first sample comes before the thread starts, so the figures hold a value even for a
    // phase shorter than the thread's first walk.
    sample();
    thread_ = std::thread([this] {
        while (!stopping_.load()) {
            sample();
            Sleep(1);
        }
    });
}

AddressSpaceSampler::~AddressSpaceSampler() {
    stop();
}

void AddressSpaceSampler::stop() {
    // The joinable check lets stop() run twice; the destructor's call after an explicit stop()
    // does nothing.
    if (!thread_.joinable()) return;
    stopping_.store(true);
    thread_.join();
    // The last sample comes after the join, so it cannot race the thread over the fields.
    sample();
}

void AddressSpaceSampler::sample() {
    const AddressSpace space = walkAddressSpace();
    peakCommitted_ = std::max(peakCommitted_, space.privateCommitted);
    lowestLargestFree_ = std::min(lowestLargestFree_, space.largestFree);
    peakResident_ = std::max(peakResident_, pagefileUsage());
    ++walks_;
}
