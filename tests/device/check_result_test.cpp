/*
 * Tests checkResult against the library's error calls: code 0 throws nothing and asks for no text,
 * while any other code asks for that code's text length and then its text, and throws a
 * runtime_error carrying the text byte for byte. A length of 65537 is refused with a fixed message
 * before any text is fetched.
 */
#include "device/check_result.h"

#include "fake_tavokra.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

class CheckResultTest : public ::testing::Test {
protected:
    void SetUp() override { fake::reset(); }
};

TEST_F(CheckResultTest, SuccessAsksForNoText) {
    EXPECT_NO_THROW(TavoKra::checkResult(0));
    EXPECT_EQ(fake::callCount("TavoKraGetErrorLength"), 0);
    EXPECT_EQ(fake::callCount("TavoKraGetError"), 0);
}

TEST_F(CheckResultTest, LibraryTextReachesWhatUnchanged) {
    const struct {
        int32_t code;
        std::string text;
    } cases[] = {
        {1, "Device not found."},
        {-7, ""},
        {42, "  leading and trailing blanks \n"},
        {0x7E510000, std::string(3000, 'x')},
        {5, "Umlaut \xC4 and tab\t"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        // The cases cover an empty text, surrounding blanks with a newline, 3000 bytes, a tab and
        // a byte above 127, all expected back unchanged.
        fake::setErrorText(c.code, c.text);
        try {
            TavoKra::checkResult(c.code);
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), c.text);
        }
        const auto length = fake::callsTo("TavoKraGetErrorLength");
        ASSERT_FALSE(length.empty());
        EXPECT_EQ(length.back().ints.at(0), c.code);
        const auto text = fake::callsTo("TavoKraGetError");
        ASSERT_FALSE(text.empty());
        EXPECT_EQ(text.back().ints.at(0), c.code);
    }
}

TEST_F(CheckResultTest, AnAbsurdTextLengthIsNotAskedFor) {
    fake::setErrorText(9, std::string(65536, 'y'));
    EXPECT_THROW(TavoKra::checkResult(9), std::runtime_error);
    // A length of 65536 is still accepted, so the text is fetched once.
    EXPECT_EQ(fake::callCount("TavoKraGetError"), 1);

    fake::setErrorText(9, std::string(65537, 'y'));
    try {
        TavoKra::checkResult(9);
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "The device library reports an error text longer than a KRA64 can have.");
    }
    // The count stays at 1: for 65537 the length alone decides and no text is asked for.
    EXPECT_EQ(fake::callCount("TavoKraGetError"), 1);
}

}  // namespace
