/*
 * Reads numbers from text in a lenient and a strict way, and narrows doubles to integers. The
 * strict way first checks the whole text against its grammar and then asks the lenient one for the
 * value, so a text that both accept has one value. Out-of-range values travel as
 * std::overflow_error, which the strict way turns into an empty result and the other functions
 * pass to their caller.
 */
#include "config/numbers.h"

#include <charconv>
#include <cmath>
#include <stdexcept>
#include <string>

namespace wavepost {
namespace {

[[noreturn]] void overflow()
{
    throw std::overflow_error("Overflow");
}

bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

int digitValue(QChar c, int radix)
{
    int d = -1;
    if (isDigit(c))
        d = c.unicode() - u'0';
    else if (c >= u'A' && c <= u'F')
        d = c.unicode() - u'A' + 10;
    else if (c >= u'a' && c <= u'f')
        d = c.unicode() - u'a' + 10;
    return d < radix ? d : -1;
}

// "&H..." or "&O..." from position 0 of an already blank-free text.
double radixNumber(const QString &s)
{
    const QChar letter = s.size() > 1 ? s[1].toUpper() : QChar();
    const int radix = letter == u'H' ? 16 : letter == u'O' ? 8 : 0;
    if (radix == 0)
        return 0;
    quint64 value = 0;
    for (qsizetype i = 2; i < s.size(); ++i) {
        const int d = digitValue(s[i], radix);
        if (d < 0)
            break;
        value = value * radix + d;
        // Tested after each digit, so value fits 32 bits before the next multiplication and the
        // 64-bit counter cannot wrap, however long the text is.
        if (value > 0xFFFFFFFFu)
            overflow();
    }
    // The value decides the width, not the count of digits: &H00008000 is -32768 just as &H8000
    // is, while &H18000 goes on to the 32-bit case and gives 98304.
    if (value <= 0xFFFF)
        return static_cast<qint16>(static_cast<quint16>(value));
    return static_cast<qint32>(static_cast<quint32>(value));
}

double decimalNumber(const QString &s)
{
    qsizetype i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == u'+' || s[i] == u'-'))
        negative = s[i++] == u'-';
    std::string intDigits;
    std::string fracDigits;
    while (i < s.size() && isDigit(s[i]))
        intDigits += char(s[i++].unicode());
    if (i < s.size() && s[i] == u'.') {
        ++i;
        while (i < s.size() && isDigit(s[i]))
            fracDigits += char(s[i++].unicode());
    }
    if (intDigits.empty() && fracDigits.empty())
        return 0;

    // The exponent counts only with at least one digit. It is clamped so that no text can overflow the
    // counter, but beyond what any number of digits can pull back into a double's range.
    const long exponentClamp = long(intDigits.size() + fracDigits.size()) + 1000;
    long exponent = 0;
    if (i < s.size()) {
        const QChar e = s[i].toUpper();
        if (e == u'E' || e == u'D') {
            qsizetype j = i + 1;
            bool expNegative = false;
            if (j < s.size() && (s[j] == u'+' || s[j] == u'-'))
                expNegative = s[j++] == u'-';
            // 12E and 12E+ have no exponent digit, so the letter merely ends the number and both
            // read as 12.
            if (j < s.size() && isDigit(s[j])) {
                for (; j < s.size() && isDigit(s[j]); ++j)
                    exponent = std::min(exponent * 10 + (s[j].unicode() - u'0'), exponentClamp);
                if (expNegative)
                    exponent = -exponent;
            }
        }
    }

    const std::string digits = intDigits + fracDigits;
    // All-zero digits return before parsing, so 0E9999 is 0 rather than an overflow, and
    // firstNonZero is a real index in the magnitude below.
    const std::size_t firstNonZero = digits.find_first_not_of('0');
    if (firstNonZero == std::string::npos)
        return 0;
    // std::from_chars takes no leading plus sign and knows no D exponent, hence the separate sign
    // and the rebuilt text: .5D3 becomes 0.5e3.
    const std::string normal = (intDigits.empty() ? "0" : intDigits) + '.' + fracDigits + 'e'
                               + std::to_string(exponent);
    double value = 0;
    const auto [end, error] = std::from_chars(normal.data(), normal.data() + normal.size(), value);
    (void)end;
    if (error == std::errc::result_out_of_range) {
        // The order of magnitude tells overflow from underflow: 0.d... times ten to this power.
        const long magnitude = long(intDigits.size()) - long(firstNonZero) + exponent;
        // 1E400 gives 1 - 0 + 400 = 401 and throws; 0.001E-400 gives 1 - 3 - 400 = -402 and reads
        // as 0.
        if (magnitude > 0)
            overflow();
        value = 0;
    } else if (error != std::errc()) {
        return 0;
    }
    return negative ? -value : value;
}

} // namespace

double leadingNumber(const QString &text)
{
    QString s;
    s.reserve(text.size());
    for (const QChar c : text) {
        if (c != u' ' && c != u'\t' && c != u'\n')
            s += c;
    }
    if (s.startsWith(u'&'))
        return radixNumber(s);
    return decimalNumber(s);
}

double roundHalfEven(double value)
{
    // floor() goes down for negative values too, so fraction is not negative for them either: -2.5
    // gives below -3 and fraction 0.5, and the odd -3 moves up to -2.
    const double below = std::floor(value);
    const double fraction = value - below;
    if (fraction > 0.5)
        return below + 1;
    if (fraction < 0.5)
        return below;
    return std::fmod(below, 2.0) == 0 ? below : below + 1;
}

qint32 narrowToInt32(double value)
{
    const double whole = roundHalfEven(value);
    // The range is tested after rounding: 2147483647.4 passes, while 2147483647.5 goes to the even
    // 2147483648 and throws. The negated condition also sends a NaN to overflow() instead of
    // letting it reach the cast.
    if (!(whole >= -2147483648.0 && whole <= 2147483647.0))
        overflow();
    return static_cast<qint32>(whole);
}

qint16 narrowToInt16(double value)
{
    const double whole = roundHalfEven(value);
    if (!(whole >= -32768.0 && whole <= 32767.0))
        overflow();
    return static_cast<qint16>(whole);
}

std::optional<double> numericValue(const QString &text)
{
    const auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && blank(text[begin]))
        ++begin;
    while (end > begin && blank(text[end - 1]))
        --end;
    const QString s = text.sliced(begin, end - begin);

    qsizetype i = 0;
    const auto digitsFrom = [&](int radix) {
        const qsizetype start = i;
        while (i < s.size() && digitValue(s[i], radix) >= 0)
            ++i;
        return i - start;
    };
    if (s.startsWith(u'&')) {
        const QChar letter = s.size() > 1 ? s[1].toUpper() : QChar();
        if (letter != u'H' && letter != u'O')
            return std::nullopt;
        i = 2;
        if (digitsFrom(letter == u'H' ? 16 : 8) == 0 || i != s.size())
            return std::nullopt;
    } else {
        if (i < s.size() && (s[i] == u'+' || s[i] == u'-'))
            ++i;
        qsizetype mantissaDigits = digitsFrom(10);
        if (i < s.size() && s[i] == u'.') {
            ++i;
            mantissaDigits += digitsFrom(10);
        }
        if (mantissaDigits == 0)
            return std::nullopt;
        if (i < s.size() && (s[i].toUpper() == u'E' || s[i].toUpper() == u'D')) {
            ++i;
            if (i < s.size() && (s[i] == u'+' || s[i] == u'-'))
                ++i;
            if (digitsFrom(10) == 0)
                return std::nullopt;
        }
        if (i != s.size())
            return std::nullopt;
    }
    try {
        // The text now fits the grammar to its end, so the lenient reading cannot stop early, and
        // only a range failure such as 1E400 is left to catch.
        return leadingNumber(s);
    } catch (const std::overflow_error &) {
        return std::nullopt;
    }
}

bool isNumeric(const QString &text)
{
    return numericValue(text).has_value();
}

} // namespace wavepost
