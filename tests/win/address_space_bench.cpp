// What the 32-bit module takes of its process's address space with the
// largest calibration file it accepts, and what it leaves behind: the peak
// private commit of a start, the largest free block during sequential and
// concurrent starts, and the commit, heaps, threads and mapped modules
// before LoadLibrary, after the starts, after CSimStop and after
// FreeLibrary. The same loads run once more through the module's
// calibration loader alone (kra64_load_probe.dll, the same C runtime), so
// that memory the loads leave in the C runtime's heap can be told from
// memory the module keeps. Each of the two runs is a child process of its
// own, so that neither inherits the other's heap.
//
//     kra64_address_space_bench [cycles [concurrent]]     (16 and 4)
//
// Runs beside kra64.dll, tavokra-1.3-x86.dll and kra64_load_probe.dll
// (scripts/win32-vm-tests.sh address-space runs it in the 32-bit guest).
// The file, 16 MiB as kra64-cal lays it out, is written to the temporary
// folder and removed at the end. A bench: it prints figures and bounds
// nothing; it fails only when it cannot measure.
#include "address_space_figures.h"
#include "calibration_load_probe.h"
#include "test_blocks.h"

#include "hostsim/module_library.h"

#include <windows.h>

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

// The largest calibration file the module accepts.
constexpr std::size_t fileLimit = 16 * 1024 * 1024;
// Each child run gets this long, 30 minutes. After that runChildProcess terminates it, and the run
// counts as failed because its exit code is then nonzero.
constexpr DWORD childLimitMs = 30 * 60 * 1000;
// snapshot uses this to check whether the device library is still mapped, and runModule uses it to
// find its image range for the leftover-block report.
constexpr const char* deviceLibraryName = "tavokra-1.3-x86.dll";
// The divisor by which mib() and reportBlocksLeft turn bytes into MiB.
constexpr double mebibyte = 1024.0 * 1024.0;

// Where a run stands when a snapshot is taken.
enum Moment { beforeLoadLibrary, afterLoadLibrary, afterLoads, afterStops, afterFreeLibrary, afterCompacting, moments };
// Indexed by Moment, so its order must match the enum; printMoments walks both together.
const char* const momentNames[moments] = {"before LoadLibrary",    "after LoadLibrary", "after the loads (all held)",
                                          "after CSimStop of all", "after FreeLibrary", "after HeapCompact, _heapmin"};

// Indexes Results::phase. runLoader never runs startWithoutFile, so that entry keeps ran false and
// printPhases leaves it out.
enum PhaseKind { startWithoutFile, oneLoad, sequentialLoads, concurrentLoads, phases };

struct Snapshot {
    // Only committed MEM_PRIVATE regions count, so mapped images and files are not in this figure.
    std::size_t committed = 0;
    // Taken from pagefileUsage(), the process's PagefileUsage counter.
    std::size_t resident = 0;
    // The single largest MEM_FREE region, which bounds the largest contiguous reservation still
    // possible in the 32-bit space.
    std::size_t largestFree = 0;
    HeapFigures runtimeHeap;
    HeapFigures processHeap;
    unsigned threads = 0;
    bool libraryMapped = false;
    bool deviceLibraryMapped = false;
};

struct Phase {
    bool ran = false;
    // Above the commit and resident memory when the phase began.
    std::size_t commitAdded = 0;
    std::size_t residentAdded = 0;
    // The smallest largest-free-block any sample of the phase saw.
    std::size_t lowestLargestFree = 0;
    // How many address-space walks the sampler made during the phase, which shows how finely the
    // peaks were sampled.
    unsigned walks = 0;
    double seconds = 0;
    // The sum of what work() returned, one per failed start or load.
    int failures = 0;
};

// What a child hands back through its results file.
struct Results {
    // Set only when runModule or runLoader reaches its end. A run that returns early still writes
    // its results and exits 0, so the parent checks this flag on its own. The whole struct crosses
    // between processes as raw bytes, so it holds no pointers, and parent and child must be the
    // same executable.
    bool done = false;
    Snapshot at[moments];
    Phase phase[phases];
    // An empty string means no failure. keepFirstError fills it once and truncates to 127
    // characters.
    char firstError[128] = {};
};

// An empty file makes every start go without a calibration file; the module-without-file run uses
// this.
struct Settings {
    std::string file;
    int cycles = 16;
    int concurrent = 4;
};

// library is a module file name. GetModuleHandleA only looks up modules already loaded in this
// process, so taking a snapshot neither loads nor holds the module.
Snapshot snapshot(const char* library) {
    Snapshot s;
    // One walk gives both the private commit and the largest free block.
    const AddressSpace space = walkAddressSpace();
    s.committed = space.privateCommitted;
    s.largestFree = space.largestFree;
    s.resident = pagefileUsage();
    s.runtimeHeap = walkHeap(runtimeHeap());
    s.processHeap = walkHeap(GetProcessHeap());
    s.threads = threadCount();
    s.libraryMapped = GetModuleHandleA(library) != nullptr;
    s.deviceLibraryMapped = GetModuleHandleA(deviceLibraryName) != nullptr;
    return s;
}

// work() runs while the address space is sampled and gives its failures.
template <typename Work>
Phase measure(Work work) {
    Phase phase;
    phase.ran = true;
    // The baseline is taken before the sampler's thread exists, so anything that thread commits
    // falls inside commitAdded.
    const AddressSpace start = walkAddressSpace();
    const std::size_t resident = pagefileUsage();
    const ULONGLONG began = GetTickCount64();
    AddressSpaceSampler sampler;
    // Sampling goes on in the background while work() runs on this thread. stop() joins the
    // sampler and takes one last sample after work() has returned.
    phase.failures = work();
    sampler.stop();
    phase.seconds = static_cast<double>(GetTickCount64() - began) / 1000.0;
    phase.commitAdded = sampler.peakCommitted() - start.privateCommitted;
    // Clamped to 0 when usage never rose above the start, e.g. a peak of 40 MiB after a start of
    // 42 MiB gives 0 rather than a wrapped unsigned value.
    phase.residentAdded = sampler.peakResident() > resident ? sampler.peakResident() - resident : 0;
    phase.lowestLargestFree = sampler.lowestLargestFree();
    phase.walks = sampler.walks();
    return phase;
}

// start(i) for i = 0..count-1, each on a thread of its own and all let go
// at once; the sum of their failures.
template <typename Start>
int startTogether(int count, Start start) {
    // The event is manual-reset (TRUE), so one SetEvent releases every waiting thread, and it
    // stays set for any thread that reaches its wait late.
    const HANDLE go = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < count; ++i) {
        // i is captured by value so that each thread keeps its own index. start and failures are
        // captured by reference and stay alive until the joins below.
        threads.emplace_back([&, i] {
            WaitForSingleObject(go, INFINITE);
            // The counter is atomic because the starts add to it from several threads at once.
            failures += start(i);
        });
    }
    SetEvent(go);
    for (std::thread& thread : threads) thread.join();
    CloseHandle(go);
    return failures.load();
}

void keepFirstError(Results& results, const char* text) {
    // Later errors are dropped. The "%s" format with the buffer's size truncates a long message
    // instead of overrunning firstError.
    if (results.firstError[0] == '\0') std::snprintf(results.firstError, sizeof results.firstError, "%s", text);
}

void progress(const char* run, const char* what) {
    // The explicit flush puts the line out before the phase begins, so it shows even if the run is
    // later terminated.
    std::fprintf(stderr, "address_space_bench: %s: %s\n", run, what);
    std::fflush(stderr);
}

// The C runtime heap's blocks in use at one moment, and the images whose
// addresses a block left behind may hold.
struct HeapContents {
    // The blocks are fixed arrays rather than containers, so collecting them makes no allocation
    // in the very heap being walked. Blocks beyond 4096 are not recorded.
    static constexpr std::size_t capacity = 4096;
    static constexpr std::size_t regionCapacity = 64;
    HeapBlock blocks[capacity];
    std::size_t count = 0;
    // Only the first 64 regions' committed sizes are kept, while regions counts every region.
    std::size_t regionCommitted[regionCapacity];
    std::size_t regions = 0;

    // collectHeapBlocks fills blocks and regionCommitted and sets regions; count is the number of
    // blocks it stored.
    void collect() {
        count = collectHeapBlocks(runtimeHeap(), blocks, capacity, regionCommitted, regionCapacity, regions);
    }
    // Matches by address alone. A block freed and another allocated at the same address counts as
    // held before.
    bool holds(const void* address) const {
        for (std::size_t i = 0; i < count; ++i) {
            if (blocks[i].address == address) return true;
        }
        return false;
    }
};

struct Image {
    const char* name;
    // start and end stay 0 when the module is not loaded, and then no word can fall in the empty
    // range [0, 0).
    std::uintptr_t start = 0;
    std::uintptr_t end = 0;
};

Image imageOf(const char* name) {
    Image image{name};
    // Reads the PE headers of the mapped module: e_lfanew leads to the NT headers, whose
    // SizeOfImage spans the whole mapped image. The call must come while the module is still
    // loaded, so the runs take images before unloading.
    const auto* base = reinterpret_cast<const unsigned char*>(GetModuleHandleA(name));
    if (base == nullptr) return image;
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    image.start = reinterpret_cast<std::uintptr_t>(base);
    image.end = image.start + nt->OptionalHeader.SizeOfImage;
    return image;
}

// The blocks in use after FreeLibrary that were not before LoadLibrary,
// on standard error: where they lie, their size, their first words, and
// the images (unloaded by now) their words point into.
void reportBlocksLeft(const char* run, const HeapContents& before, const std::vector<Image>& images) {
    // Static keeps this large object off the stack. It is collected only after FreeLibrary, so
    // only blocks that outlive the unload are compared.
    static HeapContents after;
    after.collect();
    std::fprintf(stderr, "address_space_bench: %s: C runtime heap after FreeLibrary, %u regions:", run,
                 static_cast<unsigned>(after.regions));
    // The second bound keeps r inside regionCommitted when the heap has more than 64 regions.
    for (std::size_t r = 0; r < after.regions && r < HeapContents::regionCapacity; ++r) {
        std::fprintf(stderr, " %u: %.1f MiB", static_cast<unsigned>(r), after.regionCommitted[r] / mebibyte);
    }
    std::fprintf(stderr, "\naddress_space_bench: %s: blocks in use that were not before LoadLibrary:\n", run);
    for (std::size_t i = 0; i < after.count; ++i) {
        const HeapBlock& block = after.blocks[i];
        if (before.holds(block.address)) continue;
        std::fprintf(stderr, "  region %2d %p %6u bytes:", block.region, block.address,
                     static_cast<unsigned>(block.size));
        // The head bytes are copied into 32-bit words so they can be printed and compared as
        // addresses; in a 32-bit process a word is a full pointer.
        std::uint32_t words[sizeof block.head / 4];
        std::memcpy(words, block.head, sizeof words);
        // Rounds up to whole words, capped at 8. A 10-byte block shows (10+3)/4 = 3 words, the
        // last one padded with the zeros collectHeapBlocks put past the data.
        const std::size_t shown = std::min<std::size_t>(8, (block.size + 3) / 4);
        for (std::size_t w = 0; w < shown; ++w) std::fprintf(stderr, " %08x", static_cast<unsigned>(words[w]));
        for (const Image& image : images) {
            int pointers = 0;
            // Only whole words of the block are scanned, up to 16: a 10-byte block checks 2 words.
            for (std::size_t w = 0; w < std::min<std::size_t>(16, block.size / 4); ++w) {
                // A word inside [start, end) of an image that is now unloaded counts as a pointer
                // into it, e.g. a function or vtable address left in a heap block.
                if (words[w] >= image.start && words[w] < image.end) ++pointers;
            }
            if (pointers > 0) std::fprintf(stderr, " [%d into %s]", pointers, image.name);
        }
        std::fprintf(stderr, "\n");
    }
    std::fflush(stderr);
}

// Runs after the FreeLibrary snapshot, so afterCompacting shows how much of what was left the two
// heaps give back once free blocks are coalesced and released.
void compactHeaps() {
    HeapCompact(runtimeHeap(), 0);
    HeapCompact(GetProcessHeap(), 0);
    _heapmin();
}

// --- the module, as the host runs it ---

class ModuleRun {
public:
    // Keeps references to api and results, which must outlive it; in runModule both are locals of
    // the enclosing scope.
    ModuleRun(const hostsim::EntryPoints& api, Results& results) : api_(api), results_(results) {}

    // 1 when the start failed.
    int start(hostsim::UserBlock& block) {
        // The same fixed inputs for every start, so starts differ only in the block they are
        // given.
        double inputs[9] = {8, 31, 31, 31, 31, 31, 31, 31, 31};
        double outputs[10] = {};
        api_.CSimStart(inputs, outputs, block.data());
        // Success is judged from the block's error record, not from the outputs.
        if (block.record().hasError == 0) return 0;
        keepFirstError(results_, block.record().errorMessage);
        return 1;
    }
    void stop(hostsim::UserBlock& block) {
        double inputs[9] = {};
        double outputs[10] = {};
        // Nothing is checked after a stop; its effect shows only in the snapshots.
        api_.CSimStop(inputs, outputs, block.data());
    }
    int cycle(const std::string& file) {
        // A fresh block is configured for each cycle. An empty file makes the start go without a
        // calibration file.
        hostsim::UserBlock block = configuredBlock(true, "", file);
        const int failed = start(block);
        // The stop runs even when the start failed, so every cycle leaves its block stopped.
        stop(block);
        return failed;
    }

private:
    const hostsim::EntryPoints& api_;
    Results& results_;
};

void runModule(const Settings& settings, Results& results) {
    // The label for progress lines and the leftover-block report; the table labels runs
    // separately.
    const char* name = settings.file.empty() ? "kra64.dll, no file" : "kra64.dll";
    const char* library = hostsim::moduleFileName();
    // Static keeps the block table off the stack. It is collected before the first snapshot and
    // before LoadLibrary, so everything the run allocates later is left out of it.
    static HeapContents before;
    before.collect();
    results.at[beforeLoadLibrary] = snapshot(library);
    std::unique_ptr<hostsim::ModuleLibrary> module;
    try {
        // A load failure returns with done still false; the parent prints firstError and exits 1.
        module = std::make_unique<hostsim::ModuleLibrary>(hostsim::executableFolder() + library);
    } catch (const hostsim::LoadError& error) {
        keepFirstError(results, error.what());
        return;
    }
    // The entry points are only valid while module holds the library, which it does until the
    // reset below.
    const hostsim::EntryPoints api = module->entryPoints();
    results.at[afterLoadLibrary] = snapshot(library);
    ModuleRun run(api, results);

    progress(name, "one start without a file, one with it");
    results.phase[startWithoutFile] = measure([&] { return run.cycle(""); });
    results.phase[oneLoad] = measure([&] { return run.cycle(settings.file); });
    progress(name, "sequential starts and stops");
    results.phase[sequentialLoads] = measure([&] {
        int failed = 0;
        for (int i = 0; i < settings.cycles; ++i) failed += run.cycle(settings.file);
        return failed;
    });
    progress(name, "concurrent starts");
    // Each concurrent start gets its own copy of one configured block. The blocks stay started
    // until the stops after the afterLoads snapshot, so that snapshot sees all of them held at
    // once.
    std::vector<hostsim::UserBlock> blocks(static_cast<std::size_t>(settings.concurrent),
                                           configuredBlock(true, "", settings.file));
    results.phase[concurrentLoads] =
        measure([&] { return startTogether(settings.concurrent, [&](int i) { return run.start(blocks[i]); }); });
    results.at[afterLoads] = snapshot(library);
    for (hostsim::UserBlock& block : blocks) run.stop(block);
    results.at[afterStops] = snapshot(library);
    // The images are taken while both libraries are still mapped, because imageOf reads their
    // headers and the report only runs after the unload.
    const std::vector<Image> images = {imageOf(library), imageOf(deviceLibraryName)};
    // Destroying the ModuleLibrary is this run's FreeLibrary.
    module.reset();
    results.at[afterFreeLibrary] = snapshot(library);
    reportBlocksLeft(name, before, images);
    compactHeaps();
    results.at[afterCompacting] = snapshot(library);
    results.done = true;
}

// --- the calibration loader alone ---

void runLoader(const Settings& settings, Results& results) {
    // As in runModule: the baseline table is taken before anything is loaded.
    static HeapContents before;
    before.collect();
    results.at[beforeLoadLibrary] = snapshot(probeLibraryName);
    const std::string path = hostsim::executableFolder() + probeLibraryName;
    const HMODULE probe = LoadLibraryA(path.c_str());
    // Going through void* turns the FARPROC into the probe's function pointer type. A failed
    // LoadLibraryA leaves both pointers null and is reported below.
    const auto load = reinterpret_cast<ProbeLoad>(
        reinterpret_cast<void*>(probe == nullptr ? nullptr : GetProcAddress(probe, probeLoadName)));
    const auto release = reinterpret_cast<ProbeRelease>(
        reinterpret_cast<void*>(probe == nullptr ? nullptr : GetProcAddress(probe, probeReleaseName)));
    if (load == nullptr || release == nullptr) {
        keepFirstError(results, ("cannot load " + path).c_str());
        return;
    }
    results.at[afterLoadLibrary] = snapshot(probeLibraryName);
    // One slot per concurrent load. Each thread writes only held[i], so no two threads share a
    // slot.
    std::vector<void*> held(static_cast<std::size_t>(settings.concurrent), nullptr);
    // Each call has its own error buffer, and only the first failure's text reaches results.
    const auto loadInto = [&](void*& calibrator) {
        char error[128] = {};
        calibrator = load(settings.file.c_str(), error, sizeof error);
        if (calibrator != nullptr) return 0;
        keepFirstError(results, error);
        return 1;
    };
    // release gets whatever load returned, so a cycle never keeps a calibrator past its own end.
    const auto cycle = [&] {
        void* calibrator = nullptr;
        const int failed = loadInto(calibrator);
        release(calibrator);
        return failed;
    };

    progress("loader alone", "one load");
    // The loader run has no start without a file; that phase stays unrun.
    results.phase[oneLoad] = measure(cycle);
    progress("loader alone", "sequential loads");
    results.phase[sequentialLoads] = measure([&] {
        int failed = 0;
        for (int i = 0; i < settings.cycles; ++i) failed += cycle();
        return failed;
    });
    progress("loader alone", "concurrent loads");
    results.phase[concurrentLoads] =
        measure([&] { return startTogether(settings.concurrent, [&](int i) { return loadInto(held[i]); }); });
    results.at[afterLoads] = snapshot(probeLibraryName);
    // Releasing after the afterLoads snapshot means it shows all concurrent loads held at once, as
    // the module run's does.
    for (void* calibrator : held) release(calibrator);
    results.at[afterStops] = snapshot(probeLibraryName);
    // Taken before FreeLibrary for the same reason as in runModule.
    const std::vector<Image> images = {imageOf(probeLibraryName)};
    FreeLibrary(probe);
    results.at[afterFreeLibrary] = snapshot(probeLibraryName);
    reportBlocksLeft("loader alone", before, images);
    compactHeaps();
    results.at[afterCompacting] = snapshot(probeLibraryName);
    results.done = true;
}

int runChild(const std::string& kind, const std::string& resultsPath, const Settings& settings) {
    // Results is allocated before any baseline is taken, so it is among the C runtime heap blocks
    // present before LoadLibrary.
    auto results = std::make_unique<Results>();
    // The threads this program makes itself exist once first, so that the
    // thread library keeps what it caches for them from here on, before
    // anything is measured.
    startTogether(settings.concurrent + 1, [](int) { return 0; });
    { AddressSpaceSampler warmUp; }
    // The kind comes from the parent's command line. An unknown kind returns 2 without writing
    // results, which the parent reports as a run with no results.
    if (kind == "module") {
        runModule(settings, *results);
    } else if (kind == "module-without-file") {
        // Only the module run gets a variant without a file; the loader run always loads the file.
        Settings withoutFile = settings;
        withoutFile.file.clear();
        runModule(withoutFile, *results);
    } else if (kind == "loader") {
        runLoader(settings, *results);
    } else {
        return 2;
    }
    std::FILE* out = std::fopen(resultsPath.c_str(), "wb");
    if (out == nullptr) return 1;
    // The exit code is 0 only if the whole struct was written and the close succeeded, since the
    // parent reads exactly sizeof(Results) bytes back.
    const bool written = std::fwrite(results.get(), sizeof(Results), 1, out) == 1;
    return std::fclose(out) == 0 && written ? 0 : 1;
}

// --- the parent: the file, the two runs, the table ---

struct CalibrationFile {
    // Equal to the bytes on disk, because the file is written in binary mode with every piece as
    // toolLayout produces it.
    std::size_t bytes = 0;
    int pointsPerCurve = 0;
};

// The layout kra64-cal make writes (a declaration, two blanks of indent a
// level, one element a line) with 64 curves of n points, passed piece by
// piece to put.
template <typename Put>
void toolLayout(int n, Put put) {
    put("<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<calibration unit=\"N\" enableMode=\"0\">\n"
        "  <customSelected />\n  <columns>\n");
    char line[96];
    // 8 columns of 8 rows give the 64 curves of n points each.
    for (int c = 0; c < 8; ++c) {
        put("    <column sensitivity=\"31\">\n");
        for (int r = 0; r < 8; ++r) {
            put("      <row>\n");
            for (int i = 0; i < n; ++i) {
                // x steps by 0.0625, and y follows the column's slope 1.5 + 0.25c plus the row
                // number. For c = 2, r = 3, i = 4 this gives x = 0.25 and y = 4 * 2.0 + 3 = 11. %g
                // makes line lengths vary with the values, which is why sizes are counted rather
                // than computed.
                std::snprintf(line, sizeof line, "        <point x=\"%g\" y=\"%g\" />\n", i * 0.0625,
                              i * (1.5 + 0.25 * c) + r);
                put(line);
            }
            put("      </row>\n");
        }
        put("    </column>\n");
    }
    put("  </columns>\n</calibration>\n");
}

// The most points per curve that stay within the limit, written to path.
bool writeCalibrationFile(const std::string& path, CalibrationFile& file) {
    // Counts the bytes of the layout for n points without writing anything, by formatting every
    // piece.
    const auto size = [](int n) {
        std::size_t bytes = 0;
        toolLayout(n, [&](const char* piece) { bytes += std::strlen(piece); });
        return bytes;
    };
    // The start guesses about 40 bytes a point: 16777216 / 64 / 40 = 6553. The loops then step up
    // by 64 while still within the limit, step down until within it, and finally step up by one to
    // the largest n whose size is at most fileLimit.
    int n = static_cast<int>(fileLimit / 64 / 40);
    while (size(n + 64) <= fileLimit) n += 64;
    while (size(n) > fileLimit) --n;
    while (size(n + 1) <= fileLimit) ++n;
    // The file is written only after n is settled, and in binary mode so no line ending is
    // translated and the size matches size(n).
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) return false;
    toolLayout(n, [&](const char* piece) { std::fputs(piece, out); });
    if (std::fclose(out) != 0) return false;
    file.bytes = size(n);
    file.pointsPerCurve = n;
    return true;
}

// The parent's process id in the name keeps the files of two benches running at once apart. The
// children get their paths on the command line, so their own ids never enter the names.
std::string temporaryPath(const std::string& name) {
    char folder[MAX_PATH + 1] = {};
    // GetTempPathA returns the folder with a trailing backslash, so the name is appended directly.
    GetTempPathA(sizeof folder, folder);
    return std::string(folder) + "kra64-address-space-" + std::to_string(GetCurrentProcessId()) + "-" + name;
}

bool runChildProcess(const std::string& kind, const Settings& settings, Results& results) {
    const std::string resultsPath = temporaryPath(kind + ".results");
    char program[MAX_PATH];
    // The child runs this same executable, which keeps its Results layout identical to the one the
    // parent reads.
    GetModuleFileNameA(nullptr, program, MAX_PATH);
    // This yields exactly the seven arguments main checks for: program, --child, kind, results
    // path, file, cycles, concurrent. Paths are quoted so spaces in them survive.
    std::string commandLine = "\"" + std::string(program) + "\" --child " + kind + " \"" + resultsPath + "\" \"" +
                              settings.file + "\" " + std::to_string(settings.cycles) + " " +
                              std::to_string(settings.concurrent);
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    // CreateProcessA is given a writable buffer for the command line, hence the pointer into a
    // non-const string.
    if (!CreateProcessA(program, &commandLine[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process)) {
        std::fprintf(stderr, "address_space_bench: cannot start the %s run (error %lu)\n", kind.c_str(),
                     static_cast<unsigned long>(GetLastError()));
        return false;
    }
    // After a timeout the child is terminated. Its exit code is then 99, or still-active if it has
    // not ended yet; both are nonzero and count as a failed run below.
    if (WaitForSingleObject(process.hProcess, childLimitMs) != WAIT_OBJECT_0) {
        TerminateProcess(process.hProcess, 99);
        std::fprintf(stderr, "address_space_bench: the %s run did not end within %lu s\n", kind.c_str(),
                     static_cast<unsigned long>(childLimitMs / 1000));
    }
    DWORD exitCode = 1;
    GetExitCodeProcess(process.hProcess, &exitCode);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    // The results file is read and deleted whatever the exit code, so no temporary file stays
    // behind.
    std::FILE* in = std::fopen(resultsPath.c_str(), "rb");
    const bool read = in != nullptr && std::fread(&results, sizeof results, 1, in) == 1;
    if (in != nullptr) std::fclose(in);
    DeleteFileA(resultsPath.c_str());
    if (!read || exitCode != 0) {
        std::fprintf(stderr, "address_space_bench: the %s run ended with %lu and no results\n", kind.c_str(),
                     static_cast<unsigned long>(exitCode));
        return false;
    }
    return true;
}

// One decimal place: 16777216 bytes gives "16.0".
std::string mib(std::size_t bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", static_cast<double>(bytes) / mebibyte);
    return text;
}

// Inserts commas from the right every three digits. For 16777216 the string has 8 digits, so
// commas go at 5 and then 2, giving "16,777,216".
std::string grouped(std::size_t value) {
    std::string digits = std::to_string(value);
    for (int i = static_cast<int>(digits.size()) - 3; i > 0; i -= 3) digits.insert(static_cast<std::size_t>(i), ",");
    return digits;
}

void printPhases(const char* run, const Results& results, const CalibrationFile& file, const Settings& settings) {
    // In PhaseKind order, so names[p] labels results.phase[p].
    const std::string names[phases] = {"one start, no file", "one load",
                                       std::to_string(settings.cycles) + " sequential",
                                       std::to_string(settings.concurrent) + " concurrent"};
    bool first = true;
    for (int p = 0; p < phases; ++p) {
        const Phase& phase = results.phase[p];
        if (!phase.ran) continue;
        char ratio[16];
        // Peak commit added per byte of file, e.g. 48 MiB added for a 16 MiB file gives 3.00.
        // file.bytes is nonzero once writeCalibrationFile has succeeded.
        std::snprintf(ratio, sizeof ratio, "%.2f", static_cast<double>(phase.commitAdded) / file.bytes);
        // The run's name appears only on its first printed row. The first two widths, 13 + 18,
        // give the 31 columns that runParent's header lines leave blank.
        std::printf("%-13s%-18s %9s %6s %9s %9s %5d %4.0f\n", first ? run : "", names[p].c_str(),
                    mib(phase.commitAdded).c_str(), ratio, mib(phase.residentAdded).c_str(),
                    mib(phase.lowestLargestFree).c_str(), phase.failures, phase.seconds);
        first = false;
    }
}

// The moments of each run, side by side.
void printMoments(const std::vector<std::pair<const char*, const Results*>>& runs) {
    // Prints one column per run, in the order the runs are given.
    const auto row = [&](const char* name, const std::function<std::string(const Results&)>& value) {
        std::printf("%-34s", name);
        for (const auto& run : runs) std::printf(" %14s", value(*run.second).c_str());
        std::printf("\n");
    };
    const auto header = [&](const char* name) {
        std::printf("\n%-34s", name);
        for (const auto& run : runs) std::printf(" %14s", run.first);
        std::printf("\n");
    };
    const auto inUse = [](const HeapFigures& heap) {
        return mib(heap.bytesInUse) + " (" + grouped(heap.blocksInUse) + ")";
    };
    const auto yesNo = [](bool value) { return std::string(value ? "yes" : "no"); };
    // Formats a figure as "before LoadLibrary / after FreeLibrary" for one run.
    const auto beforeAndAfter = [](const Results& r, const std::function<std::string(const Snapshot&)>& value) {
        return value(r.at[beforeLoadLibrary]) + " / " + value(r.at[afterFreeLibrary]);
    };
    header("private commit, MiB");
    // m is captured by reference, which holds because row calls the lambda before the loop moves
    // on.
    for (int m = 0; m < moments; ++m) row(momentNames[m], [&](const Results& r) { return mib(r.at[m].committed); });
    header("before LoadLibrary / after Free");
    row("resident (PagefileUsage), MiB",
        [&](const Results& r) { return beforeAndAfter(r, [](const Snapshot& s) { return mib(s.resident); }); });
    row("C runtime heap committed, MiB", [&](const Results& r) {
        return beforeAndAfter(r, [](const Snapshot& s) { return mib(s.runtimeHeap.committed); });
    });
    row("C runtime heap regions", [&](const Results& r) {
        return beforeAndAfter(r, [](const Snapshot& s) { return grouped(s.runtimeHeap.regions); });
    });
    row("C heap in use before, MiB (blocks)",
        [&](const Results& r) { return inUse(r.at[beforeLoadLibrary].runtimeHeap); });
    row("C heap in use after, MiB (blocks)",
        [&](const Results& r) { return inUse(r.at[afterFreeLibrary].runtimeHeap); });
    row("process heap committed, MiB", [&](const Results& r) {
        return beforeAndAfter(r, [](const Snapshot& s) { return mib(s.processHeap.committed); });
    });
    row("threads", [&](const Results& r) {
        return beforeAndAfter(r, [](const Snapshot& s) { return std::to_string(s.threads); });
    });
    row("largest free block, MiB",
        [&](const Results& r) { return beforeAndAfter(r, [](const Snapshot& s) { return mib(s.largestFree); }); });
    row("DLL mapped after FreeLibrary", [&](const Results& r) { return yesNo(r.at[afterFreeLibrary].libraryMapped); });
    row("tavokra mapped after FreeLibrary",
        [&](const Results& r) { return yesNo(r.at[afterFreeLibrary].deviceLibraryMapped); });
}

int runParent(Settings settings) {
    // The parent alone writes the calibration file; each child gets its path on the command line.
    settings.file = temporaryPath("16MiB.kracal3");
    CalibrationFile file;
    if (!writeCalibrationFile(settings.file, file)) {
        std::fprintf(stderr, "address_space_bench: cannot write %s\n", settings.file.c_str());
        return 1;
    }
    auto module = std::make_unique<Results>();
    auto withoutFile = std::make_unique<Results>();
    auto loader = std::make_unique<Results>();
    // && stops at the first failed run, which skips the later ones; the file is deleted either
    // way.
    const bool measured = runChildProcess("module", settings, *module) &&
                          runChildProcess("module-without-file", settings, *withoutFile) &&
                          runChildProcess("loader", settings, *loader);
    DeleteFileA(settings.file.c_str());
    if (!measured) return 1;
    // First failures are printed before done is checked, so a run that stopped early still says
    // why.
    for (const Results* results : {module.get(), withoutFile.get(), loader.get()}) {
        if (results->firstError[0] != '\0') std::printf("first failure: %s\n", results->firstError);
    }
    if (!module->done || !withoutFile->done || !loader->done) return 1;

    SYSTEM_INFO system;
    GetSystemInfo(&system);
    // The span of addresses an application can use, the figure the largest free blocks are to be
    // read against.
    const std::size_t space = static_cast<std::size_t>(static_cast<const char*>(system.lpMaximumApplicationAddress) -
                                                       static_cast<const char*>(system.lpMinimumApplicationAddress));
    std::printf("32-bit process, address space %s MiB; calibration file %s bytes\n", mib(space).c_str(),
                grouped(file.bytes).c_str());
    std::printf("(64 curves of %s points, as kra64-cal writes them). Figures in MiB.\n\n",
                grouped(static_cast<std::size_t>(file.pointsPerCurve)).c_str());
    // Three stacked header lines over the columns printPhases prints.
    std::printf("%-31s %9s %6s %9s %9s\n", "", "commit", "", "resident", "lowest");
    std::printf("%-31s %9s %6s %9s %9s %5s %4s\n", "", "added at", "peak/", "added at", "largest", "start", "time");
    std::printf("%-31s %9s %6s %9s %9s %5s %4s\n", "", "peak", "file", "peak", "free", "fails", "s");
    printPhases("kra64.dll", *module, file, settings);
    printPhases("loader alone", *loader, file, settings);
    printMoments({{"kra64.dll", module.get()}, {"no file", withoutFile.get()}, {"loader alone", loader.get()}});
    std::printf("\n(\"no file\": the same starts and stops of kra64.dll, without a calibration file)\n");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    Settings settings;
    // Child mode is chosen only by exactly seven arguments whose second is --child, as
    // runChildProcess builds them.
    if (argc == 7 && std::strcmp(argv[1], "--child") == 0) {
        settings.file = argv[4];
        // These counts are passed on as the parent wrote them, with no check of their own.
        settings.cycles = std::atoi(argv[5]);
        settings.concurrent = std::atoi(argv[6]);
        return runChild(argv[2], argv[3], settings);
    }
    // More than two arguments, or any count below 1, gives the usage text. atoi returns 0 for text
    // that is not a number, so such text is rejected too.
    if (argc > 3 || (argc > 1 && std::atoi(argv[1]) < 1) || (argc > 2 && std::atoi(argv[2]) < 1)) {
        std::fprintf(stderr, "usage: kra64_address_space_bench [cycles [concurrent]]   (16 and 4)\n");
        return 2;
    }
    if (argc > 1) settings.cycles = std::atoi(argv[1]);
    if (argc > 2) settings.concurrent = std::atoi(argv[2]);
    return runParent(settings);
}
