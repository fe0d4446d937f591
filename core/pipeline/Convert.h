// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

#include "MagickEncoder.h"

// resizeOption() and convertCommand() are ImageMagick's, in MagickEncoder.h.
