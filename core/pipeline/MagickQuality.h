// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <string>

// The quality ImageMagick option text (the settings ImExtraParams and ImExtraParamsBeforeResize)
// gives the pages, read and changed for the settings dialog's Quality box.
struct QualityOption {
    enum class Kind {
        Unset,   // no -quality: the format's own default
        Number,  // one "-quality N", N from 1 to 100
        Other    // anything else: several, a value such as "90%" or "0", a spelling such as "-Quality"
    };
    Kind kind = Kind::Unset;
    int value = 0;  // for Number
};

// Read from the words as the conversion splits them.
QualityOption qualityOption(const std::string& optionText);

// `optionText` with its quality set to `quality` (1 to 100) or removed (0), everything else as
// written: the value replaced in place, or "-quality N" appended. Nothing when the text cannot
// be changed so (a quality of Kind Other, or one written in quotes).
std::optional<std::string> withQuality(const std::string& optionText, int quality);
