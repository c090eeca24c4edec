#pragma once
// Number text that never depends on the locale and rounds exactly.
//
// Every number that is shown or written in a fixed form goes through here:
// std::to_chars rounds the exact binary value correctly, with exact ties
// going to the even digit, and always writes "." as the decimal point.
#include <QString>
#include <string>

namespace numtext {

// The value with exactly `decimals` digits after the point ("%.*f").
// NaN and infinities come out as "nan", "inf" and "-inf".
std::string fixed_std(double value, int decimals);
QString fixed(double value, int decimals);

// fixed() right-aligned to at least `width` characters ("%5.1f").
QString fixed_width(double value, int width, int decimals);

// The value rounded half to even to a whole number, as text ("42", "-3").
QString whole(double value);

// The shortest text that reads back to the same double, with a fraction or
// an exponent always present ("13.0", "0.1", "1e+16").
QString repr(double value);
std::string repr_std(double value);

// A whole number as decimal text.
QString integer(long long value);

}  // namespace numtext
