// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

// Reads what a user typed as a whole number: an optional '+' or '-' followed by decimal digits, and
// nothing else (no blanks, no hexadecimal, no fraction, no unit). A value outside the 32-bit range is
// not a number either. Gives nothing for any other text.
std::optional<int32_t> parseDecimalInt(std::string_view text);
