/*
 * Turns numbers into text that does not depend on the locale. fixed_std() and repr_std() do the
 * conversion with std::to_chars, and the QString functions for doubles build on them. Infinities
 * and NaN are sorted out first by non_finite(), so the layout code deals with digits only.
 */
#include "zandrel/numtext.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <system_error>

namespace numtext {

namespace {

std::string non_finite(double value)
{
    if (std::isnan(value))
        return "nan";
    return value < 0 ? "-inf" : "inf";
}

}  // namespace

std::string fixed_std(double value, int decimals)
{
    if (!std::isfinite(value))
        return non_finite(value);
    if (decimals < 0)
        decimals = 0;
    // The largest double has 309 digits before the point; with a sign and the point, that leaves
    // 89 decimals.
    char buf[400];
    const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
    if (r.ec != std::errc())
        return non_finite(value);
    return std::string(buf, r.ptr);
}

QString fixed(double value, int decimals)
{
    return QString::fromStdString(fixed_std(value, decimals));
}

QString fixed_width(double value, int width, int decimals)
{
    // Text already wider than `width` is returned whole, not cut.
    return fixed(value, decimals).rightJustified(width, QLatin1Char(' '));
}

QString whole(double value)
{
    if (!std::isfinite(value))
        return QString::fromStdString(non_finite(value));
    // In the default rounding mode halves go to the even neighbour: 2.5 gives "2" and 3.5 gives
    // "4". A value such as -0.4 keeps its sign and gives "-0".
    return fixed(std::nearbyint(value), 0);
}

std::string repr_std(double value)
{
    if (!std::isfinite(value))
        return non_finite(value);
    char buf[64];
    // Shortest round-trip digits in scientific form, then laid out in plain
    // notation for exponents -4 .. 15 and in scientific notation otherwise.
    auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    std::string sci(buf, r.ptr);
    const auto epos = sci.find('e');
    const int exp = std::stoi(sci.substr(epos + 1));
    std::string mant = sci.substr(0, epos);
    bool neg = false;
    if (!mant.empty() && mant[0] == '-') {
        neg = true;
        mant.erase(0, 1);
    }
    std::string digits;
    for (char c : mant)
        if (c != '.')
            digits += c;
    std::string out;
    // The exponent has at least two digits: 1e16 gives "1e+16" and 1.5e-7 gives "1.5e-07".
    if (exp < -4 || exp >= 16) {
        out = digits.substr(0, 1);
        if (digits.size() > 1)
            out += "." + digits.substr(1);
        char e[16];
        std::snprintf(e, sizeof e, "e%c%02d", exp < 0 ? '-' : '+', exp < 0 ? -exp : exp);
        out += e;
    } else if (exp < 0) {
        // For 0.00012 the exponent is -4, so three zeros go before the digits 12.
        out = "0." + std::string(static_cast<size_t>(-exp - 1), '0') + digits;
    } else {
        // 1500 has digits 15 and int_len 4, so it is padded to "1500.0"; 12.75 has digits 1275 and
        // int_len 2, so the point goes after 12. Zero gives "0.0".
        const size_t int_len = static_cast<size_t>(exp) + 1;
        if (digits.size() <= int_len) {
            out = digits + std::string(int_len - digits.size(), '0') + ".0";
        } else {
            out = digits.substr(0, int_len) + "." + digits.substr(int_len);
        }
    }
    return neg ? "-" + out : out;
}

QString repr(double value)
{
    return QString::fromStdString(repr_std(value));
}

QString integer(long long value)
{
    return QString::number(value);
}

}  // namespace numtext
