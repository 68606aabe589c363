// The export names of the entry points, against the names the host looks
// them up by. The list is written out here, not taken from entry_points.h,
// so that a wrong name there fails.
#include "host/entry_points.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>

TEST(ExportNames, AreTheNamesTheHostLooksUp) {
    struct Name {
        const char* plain;
        const char* decorated;
        int argumentBytes;
    };
    const Name host[] = {
        {"CNumInputsEx", "_NumInputsEx@4", 4},  {"CNumOutputsEx", "_NumOutputsEx@4", 4},
        {"GetInputName", "_GetInputName@8", 8}, {"GetOutputName", "_GetOutputName@8", 8},
        {"CSimStart", "_CSimStart@12", 12},     {"CCalculateEx", "_CCalculateEx@16", 16},
        {"CSimStop", "_CSimStop@12", 12},       {"CConfigure", "_CConfigure@4", 4},
    };
    ASSERT_EQ(std::size(entryPointExports), std::size(host));
    for (const Name& name : host) {
        SCOPED_TRACE(name.plain);
        const EntryPointExport* found = nullptr;
        for (const EntryPointExport& entry : entryPointExports) {
            if (std::strcmp(entry.plainName, name.plain) == 0) found = &entry;
        }
        ASSERT_NE(found, nullptr);
        EXPECT_STREQ(found->decoratedName, name.decorated);
        EXPECT_EQ(found->argumentBytes, name.argumentBytes);
    }
}
