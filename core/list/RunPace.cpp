// SPDX-License-Identifier: GPL-3.0-or-later
#include "list/RunPace.h"

#include <cmath>
#include <cstdio>

void RunPace::restart(Clock::time_point now, uint64_t pagesDone)
{
    start = now;
    startPages = pagesDone;
}

std::optional<std::chrono::seconds> RunPace::left(Clock::time_point now, uint64_t pagesDone, uint64_t pagesTotal) const
{
    // A book taken out of the run can lower the count below where the run began.
    if (pagesDone <= startPages || pagesTotal < pagesDone)
        return std::nullopt;
    const double elapsed = std::chrono::duration<double>(now - start).count();
    if (elapsed <= 0.0)
        return std::nullopt;
    const double perSecond = static_cast<double>(pagesDone - startPages) / elapsed;
    const double seconds = static_cast<double>(pagesTotal - pagesDone) / perSecond;
    return std::chrono::seconds(static_cast<int64_t>(std::ceil(seconds)));
}

std::string timeLeftText(const std::optional<std::chrono::seconds>& left)
{
    if (!left)
        return "Estimating time left";
    const int64_t total = left->count();
    char text[64];
    if (total < 60)
        std::snprintf(text, sizeof text, "%lld s left", static_cast<long long>(total));
    else if (total < 3600)
        std::snprintf(text, sizeof text, "%lld min %02lld s left", static_cast<long long>(total / 60),
                      static_cast<long long>(total % 60));
    else
        std::snprintf(text, sizeof text, "%lld h %02lld min left", static_cast<long long>(total / 3600),
                      static_cast<long long>((total % 3600) / 60));
    return text;
}
