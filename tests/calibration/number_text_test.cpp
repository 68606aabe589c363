/*
 * Tests that readInt32 and readDouble read text the way base-ten strtol and strtod read it in the
 * C locale, and return the caller's default when nothing is read or the value is out of range.
 * Fixed tables pin the edge cases: white space, signs, trailing text, hexadecimal floats,
 * infinities, NaN and range limits. On glibc, two randomized tests compare every result against
 * strtol_l and strtod_l with an explicit "C" locale. Doubles are compared by bit pattern, so the
 * sign of zero counts.
 */
#include "calibration/number_text.h"

#include <gtest/gtest.h>

#include <locale.h>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>

using TavoKra::readDouble;
using TavoKra::readInt32;

namespace {

// No case text reads as these values, so a returned default can always be told apart from a real
// reading.
constexpr int32_t kIntDefault = -777;
constexpr double kDoubleDefault = -777.25;

// Bitwise comparison tells -0.0 from 0.0, which == would not. For NaN, whose payload bits may
// differ, it checks only that both are NaN and that their sign bits match.
bool sameDouble(double a, double b) {
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b) && std::signbit(a) == std::signbit(b);
    return std::memcmp(&a, &b, sizeof a) == 0;
}

}  // namespace

TEST(IntegerText, ReadsLikeStrtolInBaseTen) {
    struct Case {
        const char* text;
        int32_t expected;
    };
    // These follow strtol in base ten. "0x10" reads 0 and stops at the x, and "2.9" reads 2. A
    // value outside int32_t, such as "2147483648", gives the default rather than a clamped value.
    const Case cases[] = {
        {"12abc", 12},
        {"0x10", 0},
        {"+7", 7},
        {"-3", -3},
        {" 42 ", 42},
        {" \t\n\v\f\r5", 5},
        {"2.9", 2},
        {"007", 7},
        {"-0", 0},
        {"2147483647", 2147483647},
        {"-2147483648", std::numeric_limits<int32_t>::min()},
        {"abc", kIntDefault},
        {"", kIntDefault},
        {"   ", kIntDefault},
        {"+", kIntDefault},
        {"+-5", kIntDefault},
        {"- 5", kIntDefault},
        {"\xA0"
         "5",
         kIntDefault},  // no-break space is no C white space
        {"2147483648", kIntDefault},
        {"-2147483649", kIntDefault},
        {"99999999999999999999999", kIntDefault},
        {"-99999999999999999999999x", kIntDefault},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("text '") + c.text + "'");
        EXPECT_EQ(readInt32(c.text, kIntDefault), c.expected);
    }
}

TEST(FloatingText, ReadsLikeStrtod) {
    struct Case {
        const char* text;
        double expected;
    };
    const double inf = std::numeric_limits<double>::infinity();
    // "1e" and "1e+" read 1 because an exponent without digits is not taken. "1,5" reads 1 because
    // the C locale's decimal mark is the point. "00x10" reads 0 because the hex prefix counts only
    // at the start. Overflow ("1e400") and any subnormal result ("1e-320") give the default.
    const Case cases[] = {
        {"2.5", 2.5},
        {"2.5mV", 2.5},
        {"-0.5", -0.5},
        {" \t+1.5", 1.5},
        {"1e39", 1e39},
        {"1E-3", 1e-3},
        {".5", 0.5},
        {"5.", 5.0},
        {"1e", 1.0},
        {"1e+", 1.0},
        {"1,5", 1.0},
        {"0x1.8p1", 3.0},
        {"0X10", 16.0},
        {"0x.8", 0.5},
        {"-0x1P-2", -0.25},
        {"0x1p+3", 8.0},
        {"0x10p+-3", 16.0},  // no exponent without its digits
        {"0x1p", 1.0},
        {"0x1.8", 1.5},
        {"0x", 0.0},
        {"0xg", 0.0},
        {"0x-1", 0.0},
        {"0xinf", 0.0},
        {"00x10", 0.0},
        {"inf", inf},
        {"-INFINITY", -inf},
        {"infin", inf},
        {"1.7976931348623157e308", 1.7976931348623157e308},
        {"2.2250738585072014e-308", 2.2250738585072014e-308},
        {"abc", kDoubleDefault},
        {"", kDoubleDefault},
        {".", kDoubleDefault},
        {"+-1", kDoubleDefault},
        {"-", kDoubleDefault},
        {"e5", kDoubleDefault},
        {"1e400", kDoubleDefault},
        {"-1e400", kDoubleDefault},
        {"1e-400", kDoubleDefault},
        {"1e-320", kDoubleDefault},  // underflow into the subnormal range
        {"0x1p-1075", kDoubleDefault},
        {"0x1p99999", kDoubleDefault},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("text '") + c.text + "'");
        const double got = readDouble(c.text, kDoubleDefault);
        EXPECT_TRUE(sameDouble(got, c.expected)) << got;
    }
    // NaN results are checked outside the table because their payload is not compared.
    // "NaN(12_ab)x" takes the parenthesized sequence as part of the NaN.
    EXPECT_TRUE(std::isnan(readDouble("nan", kDoubleDefault)));
    EXPECT_TRUE(std::isnan(readDouble("NaN(12_ab)x", kDoubleDefault)));
    EXPECT_TRUE(std::signbit(readDouble("-nan", kDoubleDefault)));
    EXPECT_TRUE(std::signbit(readDouble("-0", kDoubleDefault)));
}

#ifdef __GLIBC__
// glibc's conversions with an explicit "C" locale are the reference; random
// texts from the characters that matter to them must read the same.
TEST(NumberText, AgreesWithTheCLocaleConversionsOnRandomTexts) {
    // An explicit "C" locale keeps the reference independent of whatever numeric locale the
    // process has set.
    const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    ASSERT_NE(cLocale, static_cast<locale_t>(nullptr));
    // Repeated characters weight the picks. The letters spell inf, infinity and nan, the
    // parentheses and underscore form NaN sequences, and the comma is a decimal mark that the C
    // locale rejects.
    const std::string alphabet = "0123456789..eEpPxX+-+- \tafinINFnaNty()_,0011";
    // With a fixed seed, every run checks the same 200000 texts, so a failure reproduces.
    std::mt19937 random(20240611);
    std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
    std::uniform_int_distribution<int> length(0, 12);
    int compared = 0;
    for (int i = 0; i < 200000; ++i) {
        std::string text;
        for (int n = length(random); n > 0; --n) text += alphabet[pick(random)];
        if (i % 7 == 0) text = "0x" + text;
        // The suffix runs from 0 to 39, giving exponents such as -30 or -339. The ones from -310
        // up reach the subnormal and underflow range.
        if (i % 11 == 0) text = "1e-3" + std::to_string(i % 40) + text;
        SCOPED_TRACE("text '" + text + "'");

        char* end = nullptr;
        // strtod_l sets errno only on a range error, so a stale ERANGE left over from earlier
        // would wrongly mark a good reading as failed.
        errno = 0;
        const double reference = strtod_l(text.c_str(), &end, cLocale);
        // A reference counts as failed when no character was consumed or a range error was
        // reported. In that case readDouble must return the default.
        const bool referenceFailed = end == text.c_str() || errno == ERANGE;
        const double got = readDouble(text, kDoubleDefault);
        if (!referenceFailed && std::fpclassify(reference) == FP_SUBNORMAL) {
            // An exact subnormal (hexadecimal) glibc keeps; it is read as a
            // range error here, like every other subnormal result.
            EXPECT_TRUE(sameDouble(got, kDoubleDefault));
        } else if (referenceFailed) {
            EXPECT_TRUE(sameDouble(got, kDoubleDefault)) << got;
        } else {
            EXPECT_TRUE(sameDouble(got, reference)) << got << " vs " << reference;
        }

        errno = 0;
        // strtol_l returns a long. With a 64-bit long, "2147483648" reads without ERANGE, so the
        // int32_t bounds are checked separately.
        const long integer = strtol_l(text.c_str(), &end, 10, cLocale);
        const bool integerFailed = end == text.c_str() || errno == ERANGE ||
                                   integer < std::numeric_limits<int32_t>::min() ||
                                   integer > std::numeric_limits<int32_t>::max();
        EXPECT_EQ(readInt32(text, kIntDefault), integerFailed ? kIntDefault : static_cast<int32_t>(integer));
        // The loop stops at the first mismatch so one systematic difference does not flood the
        // output. compared then falls short of 200000, and the final check fails as well.
        if (HasFailure()) break;
        ++compared;
    }
    freelocale(cLocale);
    EXPECT_EQ(compared, 200000);
}

// Plain decimals, as tools write them, have a shorter way through the
// reading up to 15 digits: at that bound and on both sides of it, with the
// point anywhere, they read as glibc's conversion reads them.
TEST(NumberText, PlainDecimalsOfEveryLengthReadLikeTheCLocaleConversion) {
    const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    ASSERT_NE(cLocale, static_cast<locale_t>(nullptr));
    std::mt19937 random(20261215);
    std::uniform_int_distribution<int> digit(0, 9);
    // Digit counts run from 1 to 18. From 16 digits on, a decimal may not be exactly
    // representable, so the rounding must match too.
    for (int digits = 1; digits <= 18; ++digits) {
        for (int i = 0; i < 20000; ++i) {
            std::string text;
            for (int n = 0; n < digits; ++n) text += static_cast<char>('0' + digit(random));
            // The point can land at any of digits+1 positions, so forms like ".123" and "123."
            // also occur.
            text.insert(text.begin() + std::uniform_int_distribution<int>(0, digits)(random), '.');
            if (i % 3 == 0) text.insert(text.begin(), '-');
            // Every fifth text gets trailing text that must stay unread: the end of an XML
            // attribute, or a bare "e" without exponent digits.
            if (i % 5 == 0) text += i % 2 == 0 ? "\" />" : "e";
            SCOPED_TRACE("text '" + text + "'");
            char* end = nullptr;
            const double reference = strtod_l(text.c_str(), &end, cLocale);
            // No errno check is needed here. At most 18 digits cannot overflow or underflow, so
            // the reference is always a valid reading.
            EXPECT_TRUE(sameDouble(readDouble(text, kDoubleDefault), reference)) << reference;
            if (HasFailure()) break;
        }
    }
    freelocale(cLocale);
}
#endif
