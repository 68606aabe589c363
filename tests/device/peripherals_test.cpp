/*
 * The tests check the peripheral classes against the scripted device library: constructors fetch
 * names through it, settings pass the handle and id through, and failed calls turn into exceptions
 * that carry the library's text. Each test starts from a reset fake, so the calls that
 * fake::callsTo returns are only that test's. The static asserts fix the class shape, with
 * DigitalPort deriving from both Input and Output.
 */
#include "device/peripherals.h"

#include "fake_tavokra.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

using TavoKra::AnalogInput;
using TavoKra::Counter;
using TavoKra::DigitalPort;
using TavoKra::Input;
using TavoKra::Output;
using TavoKra::Trigger;

namespace {

// Virtual destructors let any of these peripherals be deleted through an Input or Output pointer.
static_assert(std::has_virtual_destructor<Input>::value, "Input is a polymorphic base");
static_assert(std::has_virtual_destructor<Output>::value, "Output is a polymorphic base");
static_assert(std::is_base_of<Input, AnalogInput>::value, "");
static_assert(std::is_base_of<Input, Counter>::value, "");
static_assert(std::is_base_of<Input, Trigger>::value, "");
static_assert(std::is_base_of<Input, DigitalPort>::value && std::is_base_of<Output, DigitalPort>::value, "");

class PeripheralsTest : public ::testing::Test {
protected:
    // Resetting clears recorded calls and settings such as the IO count, so they cannot leak
    // between tests.
    void SetUp() override { fake::reset(); }
};

TEST_F(PeripheralsTest, ConstructorsAskForNames) {
    const AnalogInput sensor(3, 0x7E511B05, 1, 5);
    EXPECT_EQ(sensor.name, "Sensor 5");
    EXPECT_EQ(sensor.handle, 3);
    const auto name = fake::callsTo("TavoKraGetPeripheralName");
    ASSERT_EQ(name.size(), 1u);
    EXPECT_EQ(name[0].ints, (std::vector<int32_t>{3, 0x7E511B05}));

    // With an IO count of 2 the port asks for two IO names, indices 0 and 1. The second call
    // carries handle 3, the port's id and index 1.
    fake::setIoCount(2);
    const DigitalPort port(3, 0x7E511001, 1);
    EXPECT_EQ(port.ioCount, 2);
    EXPECT_EQ(port.ioNames, (std::vector<std::string>{"Port 1 IO 0", "Port 1 IO 1"}));
    const auto lines = fake::callsTo("TavoKraGetDigitalPortIoName");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1].ints, (std::vector<int32_t>{3, 0x7E511001, 1}));
}

TEST_F(PeripheralsTest, TakenByValueAnInputKeepsTheId) {
    const Counter counter(1, 0x7E511500, 0);
    const DigitalPort port(1, 0x7E511001, 1);
    // Copying into Input keeps only the Input part, and the cast picks the port's Input base. Each
    // copy must still hold the id given to its constructor.
    const std::vector<Input> inputs = {counter, static_cast<const Input&>(port)};
    EXPECT_EQ(inputs[0].id, 0x7E511500);
    EXPECT_EQ(inputs[1].id, 0x7E511001);
}

TEST_F(PeripheralsTest, CounterSettings) {
    const Counter counter(6, 0x7E511500, 0);
    counter.setConfig(0x7E511A00);
    counter.setEnabled(true);
    // Enabling and then disabling must reach the library as 1 and then 0, in that order.
    counter.setEnabled(false);
    EXPECT_EQ(fake::callsTo("TavoKraSetCounterConfig").at(0).ints, (std::vector<int32_t>{6, 0x7E511500, 0x7E511A00}));
    const auto enable = fake::callsTo("TavoKraSetCounterEnable");
    ASSERT_EQ(enable.size(), 2u);
    EXPECT_EQ(enable[0].ints, (std::vector<int32_t>{6, 0x7E511500, 1}));
    EXPECT_EQ(enable[1].ints, (std::vector<int32_t>{6, 0x7E511500, 0}));
}

TEST_F(PeripheralsTest, PortSettingsUseEachBaseId) {
    DigitalPort port(6, 0x7E511001, 1);
    // Told apart only if the two bases ever differ.
    port.Output::id = 0x7E511077;
    port.setOutputEnableMask(0x0F);
    port.write(-2);
    EXPECT_EQ(fake::callsTo("TavoKraSetDigitalPortOutputEnableMask").at(0).ints,
              (std::vector<int32_t>{6, 0x7E511001, 0x0F}));
    EXPECT_EQ(fake::callsTo("TavoKraWriteDigitalPort").at(0).ints, (std::vector<int32_t>{6, 0x7E511077, -2}));
}

TEST_F(PeripheralsTest, SettingErrorsCarryLibraryText) {
    const Counter counter(1, 0x7E511500, 0);
    const DigitalPort port(1, 0x7E511001, 1);
    const struct {
        const char* function;
        std::function<void()> call;
    } cases[] = {
        {"TavoKraSetCounterConfig", [&] { counter.setConfig(1); }},
        {"TavoKraSetCounterEnable", [&] { counter.setEnabled(true); }},
        {"TavoKraSetDigitalPortOutputEnableMask", [&] { port.setOutputEnableMask(0); }},
        {"TavoKraWriteDigitalPort", [&] { port.write(0); }},
    };
    for (const auto& c : cases) {
        // The empty text checks that a failure without library text still throws, with an empty
        // message.
        for (const std::string text : {"Port locked.", ""}) {
            SCOPED_TRACE(c.function + std::string(" '") + text + "'");
            // Before each call the fake is told to fail that function with code 12 and the given
            // text.
            fake::failNext(c.function, 12, text);
            try {
                c.call();
                ADD_FAILURE() << "no exception";
            } catch (const std::runtime_error& e) {
                EXPECT_EQ(std::string(e.what()), text);
            }
        }
    }
}

}  // namespace
