// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

// The resizing chosen for one source file; copied whole into every convert job.
struct ResizeCfg {
    enum ResizeMode : int32_t { Regular = 0, IfOversized = 1 };
    enum ConditionalResizeMode : int32_t { WiderOrHigher = 0, Wider = 1, Higher = 2 };

    int32_t resizeMode = Regular;
    int32_t conditionalResizeMode = WiderOrHigher;
    int32_t resizePct = 100;
    int32_t resizeThreshold = 1366;
    int32_t resizeTarget = 1366;

    bool operator==(const ResizeCfg&) const = default;
};
