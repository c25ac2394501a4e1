/*
 * Pins three ways of turning text into numbers: a lenient reader that takes the number it finds at
 * the start, a strict one that wants the whole text to be a number, and the narrowing of a double
 * to 16 or 32 bits. They differ on values out of range: the lenient reader and the narrowing throw
 * std::overflow_error, while the strict reader answers with an empty optional.
 */
#include "config/numbers.h"
#include "support/printers.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>

using namespace wavepost;

namespace {

TEST(LeadingNumber, ReadsTheNumberAtTheStartLeniently)
{
    // Blanks, tabs and line feeds are skipped even between digits, while a carriage return ends
    // the number. Hex and octal values of up to 16 bits wrap as signed 16-bit, so &HFFFF is -1 but
    // &H10000 is 65536; from there on they wrap at 32 bits. In 2e1.5 the exponent stops at the
    // point, giving 20.
    const struct
    {
        const char *text;
        double expected;
    } cases[] = {
        {"3607", 3607},        {"3607abc", 3607},     {"abc", 0},           {"", 0},
        {" 1 2\t3\n4", 1234},  {"1\r2", 1},           {"-5", -5},           {"+5", 5},
        {"- 5", -5},           {"--5", 0},            {"-", 0},             {".", 0},
        {"2.5", 2.5},          {".5", 0.5},           {"5.", 5},            {"1.2.3", 1.2},
        {"1,000", 1},          {"1e3", 1000},         {"1D3", 1000},        {"1d+3", 1000},
        {"1E-2", 0.01},        {"1e", 1},             {"1e+", 1},           {"2e1.5", 20},
        {"1e-400", 0},         {"0e999999999999", 0}, {"&H0E17", 3607},     {"&h0e17", 3607},
        {"&H 0E 17", 3607},    {"&HFFFF", -1},        {"&H8000", -32768},   {"&H10000", 65536},
        {"&HFFFFFFFF", -1},    {"&H7FFFFFFF", 2147483647}, {"&O17", 15},    {"&o177777", -1},
        {"&O18", 1},           {"&H", 0},             {"&HG", 0},           {"&X1", 0},
        {"&", 0},              {"-&H10", 0},          {"0001", 1},          {"12%", 12},
    };
    for (const auto &c : cases)
        EXPECT_DOUBLE_EQ(leadingNumber(QString::fromLatin1(c.text)), c.expected) << c.text;
}

TEST(LeadingNumber, LongDigitRunsKeepTheirExponent)
{
    // A hundred thousand digits pulled back by a larger exponent is still an ordinary number.
    const QString text = QStringLiteral("1") + QString(100000, u'0') + QStringLiteral("e-100005");
    // 1 and 100000 zeros is 1e100000, far beyond a double, so the exponent has to be counted in
    // before the digits become one: 100000 - 100005 = -5.
    EXPECT_DOUBLE_EQ(leadingNumber(text), 1e-5);
}

TEST(LeadingNumber, NumberBeyondItsRangeOverflows)
{
    // The hex and octal texts of 2^32 are the first values that need a 33rd bit, and 1.8e308 lies
    // just above the largest double.
    for (const QString &text : {QStringLiteral("1e400"), QStringLiteral("-1.8e308"), QString(400, u'9'),
                               QStringLiteral("&H100000000"), QStringLiteral("&O40000000000"),
                               QStringLiteral("&H") + QString(300, u'F')}) {
        try {
            leadingNumber(text);
            ADD_FAILURE() << "no overflow for " << text.left(20).toStdString();
        } catch (const std::overflow_error &e) {
            EXPECT_STREQ(e.what(), "Overflow");
        }
    }
}

TEST(Narrowing, RoundsHalfToEvenThenChecksTheRange)
{
    // Rounding comes before the range check: 2147483647.4 rounds down and fits, while the tie
    // 2147483647.5 goes to the even 2147483648 and throws.
    const struct
    {
        double value;
        qint32 expected;
    } cases[] = {{2.5, 2},    {3.5, 4},   {-2.5, -2}, {-3.5, -4}, {0.5, 0},   {1.5, 2},
                 {2.4999, 2}, {2.5001, 3}, {-0.4, 0}, {7, 7},     {2147483647.4, 2147483647},
                 {-2147483648.5, -2147483648}};
    for (const auto &c : cases) {
        EXPECT_EQ(narrowToInt32(c.value), c.expected) << c.value;
        EXPECT_EQ(roundHalfEven(c.value), double(c.expected)) << c.value;
    }
    EXPECT_THROW(narrowToInt32(2147483647.5), std::overflow_error);
    EXPECT_THROW(narrowToInt32(-2147483649.0), std::overflow_error);
    EXPECT_THROW(narrowToInt32(1e300), std::overflow_error);

    EXPECT_EQ(narrowToInt16(32767), 32767);
    EXPECT_EQ(narrowToInt16(-32768.5), -32768);
    EXPECT_THROW(narrowToInt16(32767.5), std::overflow_error);
    EXPECT_THROW(narrowToInt16(-32769), std::overflow_error);
    EXPECT_THROW(narrowToInt16(70000), std::overflow_error);
}

TEST(NumericValue, AcceptsWholeNumbersOnly)
{
    // Blanks and tabs may surround the number but not split it, so "1 2" gives nothing here,
    // although the lenient reader skips a blank between digits.
    const struct
    {
        const char *text;
        std::optional<double> expected;
    } cases[] = {
        {"80", 80},          {" 80 ", 80},       {"\t80\t", 80},      {"80.0", 80},      {"-1", -1},
        {"+.5", 0.5},        {"5.", 5},          {"1e3", 1000},       {"1D-1", 0.1},     {"&HFF", 255},
        {"&hffff", -1},      {"&o17", 15},       {"0", 0},            {"", std::nullopt}, {"  ", std::nullopt},
        {"abc", std::nullopt}, {"12abc", std::nullopt}, {"1 2", std::nullopt}, {".", std::nullopt},
        {"-", std::nullopt}, {"+-1", std::nullopt}, {"1e", std::nullopt}, {"1e+", std::nullopt},
        {"&H", std::nullopt}, {"&H1G", std::nullopt}, {"&O8", std::nullopt}, {"&12", std::nullopt},
        {"1e400", std::nullopt}, {"&H100000000", std::nullopt}, {"1,000", std::nullopt},
        {"1.5.", std::nullopt}, {"\n5", std::nullopt},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(numericValue(QString::fromLatin1(c.text)), c.expected) << c.text;
        EXPECT_EQ(isNumeric(QString::fromLatin1(c.text)), c.expected.has_value()) << c.text;
    }
}

} // namespace
