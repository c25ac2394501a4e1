// Lenient number reading, rounding and narrowing on any text.
//
// Input: the text's bytes. They are read twice, as Latin-1 and as UTF-8, and the first eight bytes also
// as a double, so that rounding and narrowing see infinities, NaNs and values at every scale.

#include "fuzz_support.h"

#include "config/numbers.h"

#include <QRegularExpression>

#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <stdexcept>

using namespace wavepost;
using namespace wavepost::fuzz;

namespace {

// Only the documented error may leave the narrowing and reading functions.
template <typename Call>
bool overflows(Call &&call)
{
    try {
        call();
        return false;
    } catch (const std::overflow_error &e) {
        FUZZ_CHECK(std::strcmp(e.what(), "Overflow") == 0, e.what());
        return true;
    }
}

void checkRounding(double value)
{
    const double whole = roundHalfEven(value);
    if (std::isnan(value)) {
        FUZZ_CHECK(std::isnan(whole), QByteArray::number(whole));
    } else if (std::isinf(value)) {
        FUZZ_CHECK(whole == value, QByteArray::number(whole));
    } else {
        FUZZ_CHECK(whole == std::floor(whole), QByteArray::number(value, 'g', 17));
        const double distance = std::fabs(whole - value);
        FUZZ_CHECK(distance <= 0.5, QByteArray::number(value, 'g', 17));
        if (distance == 0.5)
            FUZZ_CHECK(std::fmod(whole, 2.0) == 0, "half not to even: " + QByteArray::number(value, 'g', 17));
    }

    qint32 int32 = 0;
    const bool int32Overflow = overflows([&] { int32 = narrowToInt32(value); });
    const bool int32Fits = whole >= -2147483648.0 && whole <= 2147483647.0;
    FUZZ_CHECK(int32Overflow != int32Fits, QByteArray::number(value, 'g', 17));
    if (int32Fits)
        FUZZ_CHECK(double(int32) == whole, QByteArray::number(value, 'g', 17));

    qint16 int16 = 0;
    const bool int16Overflow = overflows([&] { int16 = narrowToInt16(value); });
    const bool int16Fits = whole >= -32768.0 && whole <= 32767.0;
    FUZZ_CHECK(int16Overflow != int16Fits, QByteArray::number(value, 'g', 17));
    if (int16Fits)
        FUZZ_CHECK(double(int16) == whole, QByteArray::number(value, 'g', 17));
}

// The whole-text number forms, written apart from the reader: decimal with optional point and exponent
// (E or D), or &H / &O digits; spaces and tabs around.
const QRegularExpression &numericForm()
{
    static const QRegularExpression form(QStringLiteral(
        "\\A[ \\t]*(?:[+-]?(?:[0-9]+\\.?[0-9]*|\\.[0-9]+)(?:[EeDd][+-]?[0-9]+)?|&[Hh][0-9A-Fa-f]+|&[Oo][0-7]+)[ \\t]*\\z"));
    return form;
}

// A plain decimal text (after the blanks the reader ignores are gone) read by the C library, to compare
// with the reader's value.
bool plainDecimal(const QString &text, QByteArray &normal)
{
    static const QRegularExpression decimal(
        QStringLiteral("\\A[+-]?(?:[0-9]+\\.?[0-9]*|\\.[0-9]+)(?:[EeDd][+-]?[0-9]{1,6})?\\z"));
    QString s = text;
    s.remove(u' ');
    s.remove(u'\t');
    s.remove(u'\n');
    if (!decimal.match(s).hasMatch())
        return false;
    normal = s.toLatin1();
    normal.replace('D', 'E');
    normal.replace('d', 'e');
    return true;
}

// The text as a failure report shows it: long ones cut.
QByteArray shown(const QString &text)
{
    QByteArray out = text.left(120).toUtf8();
    if (text.size() > 120)
        out += "... (" + QByteArray::number(text.size()) + " characters)";
    return out;
}

void checkText(const QString &text)
{
    double value = 0;
    const bool tooLarge = overflows([&] { value = leadingNumber(text); });
    if (!tooLarge) {
        FUZZ_CHECK(std::isfinite(value), shown(text));
        checkRounding(value);
    }

    QByteArray normal;
    if (plainDecimal(text, normal)) {
        errno = 0;
        const double reference = std::strtod(normal.constData(), nullptr);
        const bool referenceOverflow = errno == ERANGE && std::isinf(reference);
        FUZZ_CHECK(tooLarge == referenceOverflow, shown(text));
        // Correctly rounded both; a result below the normal range may come back as 0.
        if (!tooLarge && !(std::fabs(reference) < DBL_MIN && value == 0))
            FUZZ_CHECK(value == reference, shown(text) + " read as " + QByteArray::number(value, 'g', 17)
                                               + " not " + QByteArray::number(reference, 'g', 17));
    }

    const std::optional<double> whole = numericValue(text);
    FUZZ_CHECK(whole.has_value() == isNumeric(text), shown(text));
    if (whole) {
        FUZZ_CHECK(numericForm().match(text).hasMatch(), "numeric but not a number's form: " + shown(text));
        FUZZ_CHECK(!tooLarge && *whole == value, shown(text));
    } else if (numericForm().match(text).hasMatch()) {
        FUZZ_CHECK(tooLarge, "a number's form refused: " + shown(text));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    checkText(QString::fromLatin1(bytes));
    checkText(QString::fromUtf8(bytes));

    if (size >= sizeof(double)) {
        double raw = 0;
        std::memcpy(&raw, data, sizeof raw);
        checkRounding(raw);
    }
    return 0;
}
