// How much of a file readRegularFile reads: never more than the size the
// file reports, and one byte to see that it reads on. The bytes the process
// read come from /proc/self/io, so the figure does not depend on how fast
// the machine is.
#include "calibration/bounded_file.h"
#include "calibration/frame_calibrator.h"

#include "temp_folder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>

namespace {

using TavoKra::FileRead;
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
        EXPECT_NE(result, FileRead::done);
        EXPECT_NE(result, FileRead::cannotOpen);
        EXPECT_LT(read, readSlack);
        EXPECT_TRUE(content == "before") << content.size() << " bytes";

        // Through the calibration loader: one of its texts, at once.
        std::string text;
        try {
            TavoKra::FrameCalibrator().load(path);
        } catch (const std::exception& error) {
            text = error.what();
        }
        EXPECT_TRUE(text == "Can't open file : " + path || text == "File too large (more than 16 MiB).") << text;
    }
}
