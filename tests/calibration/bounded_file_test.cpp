// How much of a file readRegularFile reads: never more than the size the
// file reports, and one byte to see that it reads on; and what it makes of a
// file that has that byte. The bytes the process read come from
// /proc/self/io, so the figure does not depend on how fast the machine is.
#include "calibration/bounded_file.h"
#include "calibration/frame_calibrator.h"

#include "temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <utility>

namespace {

using TavoKra::FileRead;
using TavoKra::MeasuredFile;
using TavoKra::readMeasuredFile;
using TavoKra::readRegularFile;

constexpr std::size_t limit = 16u << 20;
// Reading /proc/self/io itself is counted too.
constexpr unsigned long long readSlack = 4096;

// Bytes the process has read so far.
std::optional<unsigned long long> bytesRead() {
    std::ifstream io("/proc/self/io");
    std::string key;
    unsigned long long value = 0;
    while (io >> key >> value) {
        if (key == "rchar:") return value;
    }
    return std::nullopt;
}

// A file that holds `content` and reports `sizeBefore` until its content has
// been read past that size, then `sizeAfter`: one that changed between its
// measuring and its reading, or whose size never tells its content.
class ScriptedFile : public MeasuredFile {
public:
    ScriptedFile(std::string content, long long sizeBefore, long long sizeAfter)
        : content(std::move(content)), sizeBefore(sizeBefore), sizeAfter(sizeAfter) {}

    long long size() override { return static_cast<long long>(position) > sizeBefore ? sizeAfter : sizeBefore; }

    long long readSome(char* into, std::size_t count) override {
        const std::size_t n = std::min(count, content.size() - position);
        content.copy(into, n, position);
        position += n;
        return static_cast<long long>(n);
    }

    std::size_t delivered() const { return position; }

private:
    std::string content;
    std::size_t position = 0;
    long long sizeBefore;
    long long sizeAfter;
};

std::string loadText(const std::string& path) {
    try {
        TavoKra::FrameCalibrator().load(path);
    } catch (const std::exception& error) {
        return error.what();
    }
    return "loaded";
}

}  // namespace

TEST(BoundedFile, ReadsARegularFileWholeAndAppendsIt) {
    const TempFolder folder;
    const std::string text = "<calibration>\n" + std::string(100000, 'x') + "\n</calibration>\n";
    const struct {
        const char* what;
        std::string content;
        std::size_t maxBytes;
    } cases[] = {
        {"empty", "", limit},
        {"one byte", "<", limit},
        {"several read buffers", text, limit},
        {"exactly the limit", text, text.size()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = folder.write("file.kracal3", c.content);
        std::string content = "before";
        EXPECT_EQ(readRegularFile(path, c.maxBytes, content), FileRead::done);
        EXPECT_EQ(content, "before" + c.content);
    }
}

TEST(BoundedFile, AFileOverTheLimitIsNotRead) {
    const TempFolder folder;
    const std::string path = folder.write("big.kracal3", std::string(1u << 20, ' '));
    const std::optional<unsigned long long> before = bytesRead();
    if (!before) GTEST_SKIP() << "no /proc/self/io";
    std::string content = "before";
    EXPECT_EQ(readRegularFile(path, (1u << 20) - 1, content), FileRead::tooLarge);
    EXPECT_LT(*bytesRead() - *before, readSlack);
    EXPECT_TRUE(content == "before") << content.size() << " bytes";
}

// Files of size 0 whose reading goes on: the kernel's pseudo-files. The
// page map of a 64-bit process reads on for terabytes; the status has a few
// hundred bytes. Neither is a calibration file, and neither is read past
// its first byte.
TEST(BoundedFile, AFileThatReadsOnPastItsSizeIsNotReadOn) {
    for (const std::string path : {"/proc/self/pagemap", "/proc/self/status"}) {
        SCOPED_TRACE(path);
        const std::optional<unsigned long long> before = bytesRead();
        if (!before) GTEST_SKIP() << "no /proc/self/io";
        std::string content = "before";
        const FileRead result = readRegularFile(path, limit, content);
        const unsigned long long read = *bytesRead() - *before;
        EXPECT_EQ(result, FileRead::notARegularFile);
        EXPECT_LT(read, readSlack);
        EXPECT_TRUE(content == "before") << content.size() << " bytes";

        // Through the calibration loader: its text for a file it cannot
        // read, at once. A few hundred bytes are not "too large".
        EXPECT_EQ(loadText(path), "Can't open file : " + path);
    }
}

// What the reading makes of a file whose size and content disagree. Each
// file is read up to one byte past the size it had when measured, and no
// further; nothing is appended unless the result is done.
TEST(BoundedFile, AFileThatChangesWhileReadIsToldFromOneTooLarge) {
    const struct {
        const char* what;
        std::string content;
        long long sizeBefore;
        long long sizeAfter;
        FileRead result;
    } cases[] = {
        {"grew by a few bytes", "<calibration/>", 5, 14, FileRead::changed},
        {"grew from empty", "<", 0, 1, FileRead::changed},
        {"grew up to the limit", "<calibration/>", 5, static_cast<long long>(limit), FileRead::changed},
        {"grew past the limit", "<calibration/>", 5, static_cast<long long>(limit) + 1, FileRead::tooLarge},
        {"its size says 0 and it reads on", "Name: test\nState: R\n", 0, 0, FileRead::notARegularFile},
        {"its size says less and stays", "<calibration/>", 5, 5, FileRead::notARegularFile},
        {"shrank", "<cal", 14, 4, FileRead::done},
        {"cannot tell its size", "<calibration/>", -1, -1, FileRead::notARegularFile},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedFile file(c.content, c.sizeBefore, c.sizeAfter);
        std::string content = "before";
        EXPECT_EQ(readMeasuredFile(file, limit, content), c.result);
        EXPECT_LE(file.delivered(), static_cast<std::size_t>(std::max(c.sizeBefore, 0LL)) + 1);
        const std::string expected = c.result == FileRead::done ? "before" + c.content : "before";
        EXPECT_EQ(content, expected);
    }
}

// The block a file is read into is not zero-filled: what it holds is the
// bytes read, and NUL bytes right after them, also when the file gave fewer
// bytes than its size said.
TEST(BoundedFile, ABlockHoldsWhatWasReadAndEndsThere) {
    const struct {
        const char* what;
        std::string content;
        long long size;
    } cases[] = {
        {"as measured", "<calibration/>", 14},
        {"shrank", "<cal", 14},
        {"empty", "", 0},
        {"emptied", "", 4096},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedFile file(c.content, c.size, c.size);
        TavoKra::TerminatedBytes content(std::string("earlier content"));
        ASSERT_EQ(readMeasuredFile(file, limit, content), FileRead::done);
        ASSERT_EQ(content.size(), c.content.size());
        EXPECT_EQ(std::string(content.data(), content.size()), c.content);
        for (std::size_t i = 0; i < TavoKra::TerminatedBytes::terminators; ++i) {
            EXPECT_EQ(content.data()[content.size() + i], '\0') << i;
        }
    }
    ScriptedFile grew("<calibration/>", 5, 14);
    TavoKra::TerminatedBytes content(std::string("earlier content"));
    EXPECT_EQ(readMeasuredFile(grew, limit, content), FileRead::changed);
    EXPECT_EQ(content.size(), 0u);
}

// A small calibration file that is appended to while it is loaded, again
// and again: each load gives the file's content, or says that it changed,
// never that it is too large.
TEST(BoundedFile, AGrowingSmallFileNeverLoadsAsTooLarge) {
    const TempFolder folder;
    const std::string valid = "<calibration unit=\"N\" enableMode=\"0\"><customSelected/><columns/></calibration>\n";
    const std::string path = folder.write("growing.kracal3", valid);
    std::atomic<bool> written{false};
    std::thread writer([&] {
        std::FILE* file = std::fopen(path.c_str(), "a");
        if (file) {
            for (int i = 0; i < 16384; ++i) {
                std::fputc(' ', file);
                std::fflush(file);
            }
            std::fclose(file);
        }
        written = true;
    });
    int loads = 0;
    while (!written.load()) {
        const std::string text = loadText(path);
        ++loads;
        if (text != "loaded" && text != "File changed while it was read.") {
            ADD_FAILURE() << "load " << loads << ": " << text;
            break;
        }
    }
    writer.join();
    EXPECT_EQ(loadText(path), "loaded");
}
