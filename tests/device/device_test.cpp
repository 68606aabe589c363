/*
 * Tests a Device's life from enumeration through open and close, with every library call scripted
 * and recorded through fake. Enumeration begins with a type id and fetches one identifier per
 * index, turning each reported type id into a known type; open asks for device parameters, builds
 * the peripheral lists with ids, names and the device handle, and takes the frames-per-read
 * capacity last. Close hands the handle back and resets it whatever the library answers. Copies
 * own their lists while sharing the handle, neither copying nor destruction closes, and counts
 * past the family's limits are refused before use.
 */
#include "device/device.h"

#include "fake_tavokra.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

using TavoKra::Device;
using TavoKra::DeviceTypeAll;
using TavoKra::DeviceTypeTavoKra;
using TavoKra::DeviceTypeUsb;

namespace {

class DeviceTest : public ::testing::Test {
protected:
    void SetUp() override { fake::reset(); }
};

// Returns what() of any std::exception f throws, or "<no exception>", so a missing throw shows up
// as a mismatched message.
template <typename F>
std::string messageOf(F&& f) {
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "<no exception>";
}

TEST(DeviceTypeTest, Constants) {
    EXPECT_EQ(DeviceTypeAll.id, 0x7E510000);
    EXPECT_EQ(DeviceTypeAll.name, "All");
    EXPECT_EQ(DeviceTypeUsb.id, 0x7E510001);
    EXPECT_EQ(DeviceTypeUsb.name, "Usb");
    EXPECT_EQ(DeviceTypeTavoKra.id, 0x7E5135A0);
    EXPECT_EQ(DeviceTypeTavoKra.name, "TavoKra");
}

// Building from an enumerated entry only records its fields: handle and capacity start at -1, the
// lists are empty and no library call is made.
TEST_F(DeviceTest, EnumeratedConstructor) {
    const Device device("id-1", DeviceTypeUsb, "desc");
    EXPECT_FALSE(device.isNetwork);
    EXPECT_EQ(device.identifier, "id-1");
    EXPECT_EQ(device.host, "");
    EXPECT_EQ(device.description, "desc");
    EXPECT_EQ(device.typeId, 0x7E510001);
    EXPECT_EQ(device.typeName, "Usb");
    EXPECT_EQ(device.handle, -1);
    EXPECT_EQ(device.maxFramesPerRead, -1);
    EXPECT_TRUE(device.analogInputs.empty());
    EXPECT_TRUE(device.sensorInputs.empty());
    EXPECT_TRUE(device.digitalPorts.empty());
    EXPECT_TRUE(device.counters.empty());
    EXPECT_TRUE(device.triggers.empty());
    EXPECT_TRUE(fake::calls().empty());
}

TEST_F(DeviceTest, NetworkFactoryHasEmptyDescription) {
    // The network factory leaves identifier and description empty; the four-argument network
    // constructor below keeps the description it is given.
    const Device device = Device::network("10.0.0.5", 10001, DeviceTypeTavoKra);
    EXPECT_TRUE(device.isNetwork);
    EXPECT_EQ(device.identifier, "");
    EXPECT_EQ(device.host, "10.0.0.5");
    EXPECT_EQ(device.port, 10001);
    EXPECT_EQ(device.description, "");
    EXPECT_EQ(device.typeId, 0x7E5135A0);
    EXPECT_EQ(device.typeName, "TavoKra");
    EXPECT_EQ(device.handle, -1);
    EXPECT_EQ(device.maxFramesPerRead, -1);
    EXPECT_TRUE(fake::calls().empty());

    const Device described("h", 7, DeviceTypeAll, "given");
    EXPECT_TRUE(described.isNetwork);
    EXPECT_EQ(described.description, "given");
    EXPECT_EQ(described.typeName, "All");
}

TEST_F(DeviceTest, EnumerateListsDevicesInIndexOrder) {
    fake::setDevices({{"A", 0x7E5135A0, "first"}, {"B", 0x7E510001, "second"}, {"C", 0x7E510000, ""}});
    // The requested type's id goes to the begin call, yet each device's type name comes from the
    // id the library reports for it, so "Usb" and "All" appear too.
    const std::vector<Device> devices = Device::enumerate(DeviceTypeTavoKra);

    const auto begin = fake::callsTo("TavoKraBeginEnumerate");
    ASSERT_EQ(begin.size(), 1u);
    EXPECT_EQ(begin[0].ints.at(0), 0x7E5135A0);

    ASSERT_EQ(devices.size(), 3u);
    const struct {
        const char* identifier;
        int32_t typeId;
        const char* typeName;
        const char* description;
    } expected[] = {
        {"A", 0x7E5135A0, "TavoKra", "first"},
        {"B", 0x7E510001, "Usb", "second"},
        {"C", 0x7E510000, "All", ""},
    };
    for (std::size_t i = 0; i < devices.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_FALSE(devices[i].isNetwork);
        EXPECT_EQ(devices[i].identifier, expected[i].identifier);
        EXPECT_EQ(devices[i].typeId, expected[i].typeId);
        EXPECT_EQ(devices[i].typeName, expected[i].typeName);
        EXPECT_EQ(devices[i].description, expected[i].description);
        EXPECT_EQ(devices[i].handle, -1);
    }
    const auto identifiers = fake::callsTo("TavoKraGetIdentifier");
    ASSERT_EQ(identifiers.size(), 3u);
    // Identifiers are fetched by index 0, 1, 2, one call each, in that order.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(identifiers[static_cast<std::size_t>(i)].ints.at(0), i);
    }
    EXPECT_EQ(fake::callCount("TavoKraOpen"), 0);
}

TEST_F(DeviceTest, EnumerateNothing) {
    fake::setDeviceCount(0);
    EXPECT_TRUE(Device::enumerate(DeviceTypeTavoKra).empty());
    EXPECT_EQ(fake::callCount("TavoKraGetIdentifier"), 0);
}

TEST_F(DeviceTest, UnknownTypeIdDiscardsEarlierDevices) {
    // A type id matching none of the three known types makes enumerate throw out_of_range with
    // "Invalid id.", so the devices fetched before it are never returned.
    for (std::size_t bad = 0; bad < 3; ++bad) {
        SCOPED_TRACE(bad);
        fake::reset();
        std::vector<fake::EnumeratedDevice> listed(3, {"ok", 0x7E5135A0, ""});
        listed[bad].typeId = 0x7E510002;
        fake::setDevices(listed);
        std::vector<Device> devices;
        try {
            devices = Device::enumerate(DeviceTypeTavoKra);
            ADD_FAILURE() << "no exception";
        } catch (const std::out_of_range& e) {
            EXPECT_EQ(std::string(e.what()), "Invalid id.");
        }
        // The assignment never runs because the throw leaves enumerate first.
        EXPECT_TRUE(devices.empty());
        // Enumeration stops at the bad entry.
        EXPECT_EQ(fake::callCount("TavoKraGetIdentifier"), static_cast<int>(bad) + 1);
    }
}

TEST_F(DeviceTest, EnumerationErrorsCarryLibraryText) {
    for (const char* function : {"TavoKraBeginEnumerate", "TavoKraGetIdentifier"}) {
        for (const std::string text : {"Bus error.", ""}) {
            SCOPED_TRACE(std::string(function) + " '" + text + "'");
            fake::reset();
            fake::failNext(function, 3, text);
            // The exception's message is exactly the library's text, even when that is empty.
            EXPECT_EQ(messageOf([] { Device::enumerate(DeviceTypeTavoKra); }), text);
        }
    }
}

TEST_F(DeviceTest, OpenEnumeratedBuildsPeripheralLists) {
    fake::setOpenHandle(17);
    Device device("KRA64-0001", DeviceTypeTavoKra, "Tavo KRA64");
    // Opening by identifier uses the plain open call, never the network one, and keeps the
    // description given at construction; the capacity of 32 is what fake::reset leaves.
    device.open();

    const auto open = fake::callsTo("TavoKraOpen");
    ASSERT_EQ(open.size(), 1u);
    EXPECT_EQ(open[0].text, "KRA64-0001");
    EXPECT_EQ(fake::callCount("TavoKraOpenNetwork"), 0);
    EXPECT_EQ(device.handle, 17);
    EXPECT_EQ(device.description, "Tavo KRA64");
    EXPECT_EQ(device.maxFramesPerRead, 32);
    EXPECT_EQ(device.analogInputs.size(), 4u);
    EXPECT_EQ(device.sensorInputs.size(), 64u);
    EXPECT_EQ(device.digitalPorts.size(), 2u);
    EXPECT_EQ(device.counters.size(), 1u);
    EXPECT_EQ(device.triggers.size(), 1u);

    // Parameters in list order, the frame capacity last.
    std::vector<int32_t> parameters;
    for (const auto& call : fake::callsTo("TavoKraGetDeviceParameter")) {
        // Every parameter query passes the handle just returned by open.
        EXPECT_EQ(call.ints.at(0), 17);
        parameters.push_back(call.ints.at(1));
    }
    EXPECT_EQ(parameters, (std::vector<int32_t>{0, 2, 3, 4, 5, 6}));
}

// Each peripheral stores the handle it was built with plus an id, index and name; analog entries
// have kind 0 and sensor entries kind 1.
TEST_F(DeviceTest, PeripheralIdsKindsIndicesAndNames) {
    fake::setOpenHandle(5);
    Device device("KRA64-0001", DeviceTypeTavoKra, "");
    device.open();

    struct Expected {
        const TavoKra::AnalogInput* input;
        int32_t id;
        uint32_t kind;
        int32_t index;
        const char* name;
    };
    const Expected analog[] = {
        {&device.analogInputs.at(0), 0x7E511100, 0, 0, "Analog 0"},
        {&device.analogInputs.at(3), 0x7E511103, 0, 3, "Analog 3"},
        {&device.sensorInputs.at(0), 0x7E511B00, 1, 0, "Sensor 0"},
        {&device.sensorInputs.at(2), 0x7E511B02, 1, 2, "Sensor 2"},
        {&device.sensorInputs.at(63), 0x7E511B3F, 1, 63, "Sensor 63"},
    };
    for (const Expected& e : analog) {
        SCOPED_TRACE(e.name);
        EXPECT_EQ(e.input->id, e.id);
        EXPECT_EQ(e.input->kind, e.kind);
        EXPECT_EQ(e.input->index, e.index);
        EXPECT_EQ(e.input->name, e.name);
        EXPECT_EQ(e.input->handle, 5);
    }

    for (int32_t i = 0; i < 2; ++i) {
        const TavoKra::DigitalPort& port = device.digitalPorts.at(static_cast<std::size_t>(i));
        // A port carries the same id in its Input and Output parts.
        EXPECT_EQ(port.Input::id, 0x7E511000 + i);
        EXPECT_EQ(port.Output::id, 0x7E511000 + i);
        EXPECT_EQ(port.index, i);
        EXPECT_EQ(port.handle, 5);
        EXPECT_EQ(port.name, "Port " + std::to_string(i));
        EXPECT_EQ(port.ioCount, 4);
        ASSERT_EQ(port.ioNames.size(), 4u);
        // IO lines are named after their port and their own number.
        EXPECT_EQ(port.ioNames[3], "Port " + std::to_string(i) + " IO 3");
    }
    EXPECT_EQ(device.counters.at(0).id, 0x7E511500);
    EXPECT_EQ(device.counters.at(0).index, 0);
    EXPECT_EQ(device.counters.at(0).name, "Counter 0");
    EXPECT_EQ(device.counters.at(0).handle, 5);
    EXPECT_EQ(device.triggers.at(0).id, 0x7E511600);
    EXPECT_EQ(device.triggers.at(0).index, 0);
    EXPECT_EQ(device.triggers.at(0).name, "Trigger 0");
    EXPECT_EQ(device.triggers.at(0).handle, 5);
}

// Counts of zero or below give empty lists without error; a port keeps its IO count as reported,
// -1 included, while its name list stays empty.
TEST_F(DeviceTest, EmptyListsAndPortsWithoutLines) {
    const struct {
        int32_t analog, sensors, ports, counters, triggers, ioCount;
    } cases[] = {
        {4, 64, 2, 1, 0, 0},
        {0, 0, 0, 0, 0, 4},
        {-3, -1, -1, -2, -9, -1},
        {1, 2, 1, 3, 2, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.analog << " " << c.sensors << " " << c.ports << " " << c.counters << " "
                                          << c.triggers << " io " << c.ioCount);
        fake::reset();
        fake::setPeripheralCounts(c.analog, c.sensors, c.ports, c.counters, c.triggers);
        fake::setIoCount(c.ioCount);
        Device device("KRA64-0001", DeviceTypeTavoKra, "");
        device.open();
        // A non-positive count maps to size 0, so -9 triggers give no entries.
        auto size = [](int32_t n) { return n > 0 ? static_cast<std::size_t>(n) : 0u; };
        EXPECT_EQ(device.analogInputs.size(), size(c.analog));
        EXPECT_EQ(device.sensorInputs.size(), size(c.sensors));
        EXPECT_EQ(device.digitalPorts.size(), size(c.ports));
        EXPECT_EQ(device.counters.size(), size(c.counters));
        EXPECT_EQ(device.triggers.size(), size(c.triggers));
        for (const auto& port : device.digitalPorts) {
            EXPECT_EQ(port.ioCount, c.ioCount);
            EXPECT_EQ(port.ioNames.size(), size(c.ioCount));
        }
    }
}

// The library's description replaces the one given at construction, even when empty; the host goes
// as text, the port and type id as integers.
TEST_F(DeviceTest, OpenNetworkReplacesDescription) {
    for (const std::string text : {"KRA64 at 10.0.0.5", ""}) {
        SCOPED_TRACE(text);
        fake::reset();
        fake::setNetworkDescription(text);
        fake::setOpenHandle(3);
        Device device("10.0.0.5", 10001, DeviceTypeTavoKra, "old text");
        device.open();
        EXPECT_EQ(device.description, text);
        EXPECT_EQ(device.handle, 3);
        const auto open = fake::callsTo("TavoKraOpenNetwork");
        ASSERT_EQ(open.size(), 1u);
        EXPECT_EQ(open[0].text, "10.0.0.5");
        EXPECT_EQ(open[0].ints, (std::vector<int32_t>{10001, 0x7E5135A0}));
        EXPECT_EQ(fake::callCount("TavoKraOpen"), 0);
        EXPECT_EQ(device.sensorInputs.size(), 64u);
    }
}

// A second open without close rebuilds every list from the new counts, and each entry takes the
// new handle 9.
TEST_F(DeviceTest, OpenAgainRebuildsLists) {
    Device device("KRA64-0001", DeviceTypeTavoKra, "");
    device.open();
    fake::setPeripheralCounts(2, 8, 1, 1, 0);
    fake::setOpenHandle(9);
    device.open();
    EXPECT_EQ(device.analogInputs.size(), 2u);
    EXPECT_EQ(device.sensorInputs.size(), 8u);
    EXPECT_EQ(device.digitalPorts.size(), 1u);
    EXPECT_EQ(device.counters.size(), 1u);
    EXPECT_TRUE(device.triggers.empty());
    EXPECT_EQ(device.sensorInputs.at(7).handle, 9);
}

TEST_F(DeviceTest, PartialOpenFailureKeepsWhatWasBuilt) {
    fake::setOpenHandle(11);
    // Four analog names and two sensor names succeed, the third sensor fails.
    fake::failNext("TavoKraGetPeripheralName", 21, "Name lost.", 6);
    Device device("KRA64-0001", DeviceTypeTavoKra, "");
    try {
        device.open();
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "Name lost.");
    }
    // The failure leaves the handle and the entries already built; the capacity stays -1 because
    // it is asked for after the lists.
    EXPECT_EQ(device.handle, 11);
    EXPECT_EQ(device.analogInputs.size(), 4u);
    EXPECT_EQ(device.sensorInputs.size(), 2u);
    EXPECT_TRUE(device.digitalPorts.empty());
    EXPECT_EQ(device.maxFramesPerRead, -1);

    // Close then releases handle 11 and resets the field.
    device.close();
    const auto close = fake::callsTo("TavoKraClose");
    ASSERT_EQ(close.size(), 1u);
    EXPECT_EQ(close[0].ints.at(0), 11);
    EXPECT_EQ(device.handle, -1);
}

// Each stage of open passes a failure's text on: after five parameter queries the sixth, the
// capacity, fails; after 70 names the failure falls past the 68 analog and sensor names.
TEST_F(DeviceTest, OpenErrorsCarryLibraryText) {
    const struct {
        const char* function;
        bool network;
        int afterSuccesses;
    } cases[] = {
        {"TavoKraOpen", false, 0},
        {"TavoKraOpenNetwork", true, 0},
        {"TavoKraGetDeviceParameter", false, 0},
        {"TavoKraGetDeviceParameter", false, 5},
        {"TavoKraGetDigitalPortIoCount", false, 1},
        {"TavoKraGetDigitalPortIoName", false, 2},
        {"TavoKraGetPeripheralName", false, 70},
    };
    for (const auto& c : cases) {
        for (const std::string text : {"Device busy.", ""}) {
            SCOPED_TRACE(::testing::Message() << c.function << " after " << c.afterSuccesses << " '" << text << "'");
            fake::reset();
            fake::failNext(c.function, -4, text, c.afterSuccesses);
            Device device =
                c.network ? Device::network("host", 1, DeviceTypeTavoKra) : Device("KRA64-0001", DeviceTypeTavoKra, "");
            EXPECT_EQ(messageOf([&] { device.open(); }), text);
        }
    }
}

// Closing a device never opened passes -1, swallows the library's failure without asking for its
// text, and leaves the handle at -1.
TEST_F(DeviceTest, CloseUnopenedPassesMinusOne) {
    Device device("KRA64-0001", DeviceTypeTavoKra, "");
    fake::failAlways("TavoKraClose", 8, "Not open.");
    EXPECT_NO_THROW(device.close());
    const auto close = fake::callsTo("TavoKraClose");
    ASSERT_EQ(close.size(), 1u);
    EXPECT_EQ(close[0].ints.at(0), -1);
    EXPECT_EQ(device.handle, -1);
    EXPECT_EQ(fake::callCount("TavoKraGetErrorLength"), 0);
}

// The handle goes back to -1 although the library's close failed, and no exception leaves close.
TEST_F(DeviceTest, CloseOpenedReleasesHandleEvenWhenLibraryFails) {
    fake::setOpenHandle(4);
    Device device("KRA64-0001", DeviceTypeTavoKra, "");
    device.open();
    fake::failNext("TavoKraClose", 8, "Close failed.");
    EXPECT_NO_THROW(device.close());
    EXPECT_EQ(fake::callsTo("TavoKraClose").at(0).ints.at(0), 4);
    EXPECT_EQ(device.handle, -1);
}

// Copying keeps every scalar field, and opening or editing the copy leaves the original untouched.
TEST_F(DeviceTest, CopiesAreDeep) {
    const Device original("KRA64-0001", DeviceTypeTavoKra, "Tavo KRA64");
    Device copy = original;
    EXPECT_EQ(copy.isNetwork, original.isNetwork);
    EXPECT_EQ(copy.identifier, original.identifier);
    EXPECT_EQ(copy.host, original.host);
    EXPECT_EQ(copy.description, original.description);
    EXPECT_EQ(copy.port, original.port);
    EXPECT_EQ(copy.typeId, original.typeId);
    EXPECT_EQ(copy.typeName, original.typeName);
    EXPECT_EQ(copy.handle, original.handle);
    EXPECT_EQ(copy.maxFramesPerRead, original.maxFramesPerRead);

    copy.open();
    copy.identifier += "x";
    copy.description = "changed";
    EXPECT_EQ(original.identifier, "KRA64-0001");
    EXPECT_EQ(original.description, "Tavo KRA64");
    EXPECT_EQ(original.handle, -1);
    EXPECT_TRUE(original.sensorInputs.empty());

    // An open device's copy shares the handle but owns its lists.
    Device second = copy;
    EXPECT_EQ(second.handle, copy.handle);
    second.sensorInputs.at(0).name = "renamed";
    second.digitalPorts.at(1).ioNames.at(0) = "renamed";
    EXPECT_EQ(copy.sensorInputs.at(0).name, "Sensor 0");
    EXPECT_EQ(copy.digitalPorts.at(1).ioNames.at(0), "Port 1 IO 0");

    // Copy assignment over a network device, and then a move, carry the lists and the identifier
    // across.
    Device assigned = Device::network("h", 2, DeviceTypeUsb);
    assigned = second;
    EXPECT_EQ(assigned.sensorInputs.size(), 64u);
    const Device moved = std::move(assigned);
    EXPECT_EQ(moved.sensorInputs.size(), 64u);
    EXPECT_EQ(moved.identifier, "KRA64-0001x");
    // Nothing here closed a handle.
    EXPECT_EQ(fake::callCount("TavoKraClose"), 0);
}

// Leaving the scope ends an open device without a close call, so closing is the caller's job.
TEST_F(DeviceTest, DestructionNeverCloses) {
    {
        Device device("KRA64-0001", DeviceTypeTavoKra, "");
        device.open();
    }
    EXPECT_EQ(fake::callCount("TavoKraClose"), 0);
}

}  // namespace

// Each over-limit count makes open throw length_error naming what there is too much of: 257
// peripherals of one kind, 33 IO lines per port and a capacity of 1025 frames fail, while 256, 32
// and 1024 open. A sensor count of 2147483647 is refused the same way.
TEST_F(DeviceTest, CountsBeyondTheFamilyAreRefusedBeforeTheyAreUsed) {
    struct Case {
        const char* what;
        std::function<void()> script;
        std::string text;
    };
    const std::string too = "The device reports more ";
    const Case cases[] = {
        {"analog inputs", [] { fake::setPeripheralCounts(257, 64, 2, 1, 1); },
         too + "analog inputs than a KRA64 can have."},
        {"sensor inputs", [] { fake::setPeripheralCounts(4, 2147483647, 2, 1, 1); },
         too + "sensor inputs than a KRA64 can have."},
        {"digital ports", [] { fake::setPeripheralCounts(4, 64, 257, 1, 1); },
         too + "digital ports than a KRA64 can have."},
        {"counters", [] { fake::setPeripheralCounts(4, 64, 2, 257, 1); }, too + "counters than a KRA64 can have."},
        {"triggers", [] { fake::setPeripheralCounts(4, 64, 2, 1, 257); }, too + "triggers than a KRA64 can have."},
        {"IO lines", [] { fake::setIoCount(33); }, too + "IO lines on a digital port than a KRA64 can have."},
        {"frames per read", [] { fake::setMaxFramesPerRead(1025); }, too + "frames per read than a KRA64 can deliver."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fake::reset();
        c.script();
        // After reset enumerate must list at least one device, which front() needs.
        Device device = Device::enumerate(DeviceTypeTavoKra).front();
        try {
            device.open();
            ADD_FAILURE() << "open accepted the count";
        } catch (const std::length_error& error) {
            EXPECT_EQ(error.what(), c.text);
        }
        // Refused on the count itself: no peripheral of that kind was asked for.
        EXPECT_LE(fake::callCount("TavoKraGetPeripheralName"), 4 + 64 + 2 + 1 + 1);
        // Close runs whether or not open got as far as a handle; with none it passes -1.
        device.close();
    }

    // The largest counts are accepted.
    fake::reset();
    fake::setPeripheralCounts(256, 256, 256, 256, 256);
    fake::setIoCount(32);
    fake::setMaxFramesPerRead(1024);
    Device device = Device::enumerate(DeviceTypeTavoKra).front();
    device.open();
    EXPECT_EQ(device.sensorInputs.size(), 256u);
    EXPECT_EQ(device.digitalPorts.back().ioNames.size(), 32u);
    EXPECT_EQ(device.maxFramesPerRead, 1024);
    device.close();

    // So is enumeration beyond what a bus can hold.
    fake::reset();
    // Enumerating 128 devices is refused with length_error as well.
    fake::setDeviceCount(128);
    EXPECT_THROW(Device::enumerate(DeviceTypeTavoKra), std::length_error);
}
