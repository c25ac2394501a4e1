#pragma once

#include <QString>

#include <optional>

// How the program reads numbers from texts: the settings file's integers and the options dialog's boxes.
namespace wavepost {

// The number at the start of a text, read leniently:
// - spaces, tabs and line feeds are ignored wherever they stand ("1 2" reads as 12);
// - an optional sign, decimal digits with an optional decimal point and fraction, and an optional
//   exponent of "E" or "D" (either case) with an optional sign and its digits;
// - or "&H" and hexadecimal digits, or "&O" and octal digits (either case). A value up to FFFF is taken as
//   a 16-bit two's-complement number and one up to FFFFFFFF as a 32-bit one, so "&HFFFF" reads as -1 and
//   "&H10000" as 65536;
// - reading stops at the first character that cannot continue the number; a text without a number
//   reads as 0.
// Throws std::overflow_error("Overflow") when the number is beyond the range of a double, or when a
// hexadecimal or octal number is beyond 32 bits.
double leadingNumber(const QString &text);

// The nearest whole number; a value exactly halfway goes to the even neighbour (2.5 -> 2, 3.5 -> 4).
double roundHalfEven(double value);

// Round half to even, then narrow; a result outside the type's range throws
// std::overflow_error("Overflow").
qint32 narrowToInt32(double value);
qint16 narrowToInt16(double value);

// The value of a text that is a number as a whole, else nothing. Accepted, in full and nothing else:
// optional spaces or tabs around; an optional sign; digits with an optional decimal point (at least one
// digit, before or after the point); an optional exponent "E" or "D" with an optional sign and at least
// one digit; or "&H" with hexadecimal digits or "&O" with octal digits, valued as leadingNumber does.
// A number beyond the range of a double, or a hexadecimal or octal one beyond 32 bits, is not numeric.
// Thousands separators, currency signs and the locale's decimal comma are not accepted.
std::optional<double> numericValue(const QString &text);
bool isNumeric(const QString &text);

} // namespace wavepost
