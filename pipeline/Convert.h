// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

#include "Process.h"
#include "app/Resizecfg.h"

// The resize option for a picture of `width` x `height` (-1 when unknown): "-resize <pct>%" in
// Regular mode; in IfOversized mode "-resize 100%", or "-resize <w>x<h>" scaled to the target
// once the measured side reaches the threshold; empty for an unknown mode.
std::string resizeOption(const ResizeCfg& resize, int width, int height);

// The ImageMagick command for one picture: "<magick>" "<input>" <before> <resize> <extra> "<output>"
// with a trailing space. The option texts become separate words, split as a shell would.
CommandLine convertCommand(const std::string& magick, const std::string& input, const std::string& before,
                           const std::string& resize, const std::string& extra, const std::string& output);
