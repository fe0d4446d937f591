// SPDX-License-Identifier: GPL-3.0-or-later
#include "IntegerText.h"

#include <charconv>

std::optional<int32_t> parseDecimalInt(std::string_view text)
{
    // from_chars takes a '-' but not a '+', and would stop quietly at the first non-digit.
    std::string_view digits = text;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-'))
        digits.remove_prefix(1);
    if (digits.empty() || digits.front() < '0' || digits.front() > '9')
        return std::nullopt;

    const bool negative = text.front() == '-';
    const char* first = negative ? text.data() : digits.data();
    const char* last = text.data() + text.size();
    int32_t value = 0;
    const auto [end, error] = std::from_chars(first, last, value);
    if (error != std::errc() || end != last)
        return std::nullopt;
    return value;
}
