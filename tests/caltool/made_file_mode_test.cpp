// The permission bits of the calibration file that kra64-cal make writes:
// the user's umask decides them, as for any file a tool creates, so that the
// accounts that run the simulation can read a file made for them.
#include "tool_run.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/types.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace fs = std::filesystem;

namespace {

// The umask for the test's lifetime; the tool inherits it.
class UmaskScope {
public:
    explicit UmaskScope(mode_t mask) : saved(::umask(mask)) {}
    ~UmaskScope() { ::umask(saved); }
    UmaskScope(const UmaskScope&) = delete;
    UmaskScope& operator=(const UmaskScope&) = delete;

private:
    mode_t saved;
};

mode_t permissionsOf(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return static_cast<mode_t>(-1);
    return status.st_mode & 07777;
}

}  // namespace

TEST(CalToolMadeFile, ModeFollowsTheUmask) {
    std::random_device seed;
    const fs::path folder = fs::temp_directory_path() / ("kra64-cal-mode-" + std::to_string(seed()));
    fs::create_directories(folder);
    const std::string table = (folder / "t.csv").string();
    {
        std::ofstream csv(table);
        csv << "row,column,x,y\n";
        for (int j = 0; j < 8; ++j) csv << j << ',' << j << ",0,0\n" << j << ',' << j << ",2,50\n";
    }
    // The folder's own mode is not the file's business: left open to all.
    fs::permissions(folder, fs::perms::all);

    for (const mode_t mask : {mode_t{022}, mode_t{002}, mode_t{027}, mode_t{077}, mode_t{0}}) {
        SCOPED_TRACE(::testing::Message() << "umask 0" << std::oct << mask);
        const UmaskScope scope(mask);
        const mode_t expected = 0666 & ~mask;
        // A new file, then one that replaces it.
        const std::string out = (folder / "made.kracal3").string();
        fs::remove(out);
        ToolRun result = runTool({"make", table, "-o", out}, folder.string());
        ASSERT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(permissionsOf(out), expected);
        result = runTool({"make", table, "-o", out}, folder.string());
        ASSERT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(permissionsOf(out), expected);
    }
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}
