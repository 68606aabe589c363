// Instance ids of a fresh process.
#include "host/entry_points.h"
#include "host/module_config.h"
#include "host/module_registry.h"

#include "fake_tavokra.h"
#include "test_blocks.h"

#include <gtest/gtest.h>

#include <optional>

TEST(InstanceIds, FirstStartsOfAProcessAndAFailedStartUseUpTheirIds) {
    initDefaultConfig();
    fake::reset();
    hostsim::UserBlock first = configuredBlock(true);
    hostsim::UserBlock failing = configuredBlock(true, "", "/nonexistent/calibration.kracal3");
    hostsim::UserBlock third = configuredBlock(true);

    // Started in this order right after fake::reset, so the ids asserted below run one apart:
    // 12345678, 12345679, 12345680. The start that fails on its calibration file still takes the
    // middle id.
    CSimStart(nullptr, nullptr, first.data());
    CSimStart(nullptr, nullptr, failing.data());
    CSimStart(nullptr, nullptr, third.data());
    EXPECT_EQ(int32_t(first.record().instanceId), 12345678);
    EXPECT_EQ(int32_t(failing.record().instanceId), 12345679);
    // The failure is written into the host's own record, and the text names the missing path.
    EXPECT_EQ(failing.record().hasError, 1);
    EXPECT_STREQ(failing.record().errorMessage, "Can't open file : /nonexistent/calibration.kracal3");
    EXPECT_EQ(int32_t(third.record().instanceId), 12345680);

    // A bad calibration file never opens the device: its entry only keeps
    // the reason for the steps.
    const std::optional<RegistryEntry> failed = moduleRegistry.find(12345679);
    ASSERT_TRUE(failed.has_value());
    EXPECT_EQ(failed->capture, nullptr);
    // The stops come in a different order from the starts and include the failed one, yet the
    // registry must end empty. Opens and closes match because the failed entry never opened the
    // device.
    CSimStop(nullptr, nullptr, first.data());
    CSimStop(nullptr, nullptr, third.data());
    CSimStop(nullptr, nullptr, failing.data());
    EXPECT_EQ(moduleRegistry.size(), 0u);
    EXPECT_EQ(fake::callCount("TavoKraOpen"), fake::callCount("TavoKraClose"));
}
