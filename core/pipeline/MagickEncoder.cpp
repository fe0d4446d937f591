// SPDX-License-Identifier: GPL-3.0-or-later
#include "MagickEncoder.h"

#include <cstdio>

#include "OutputFormats.h"

std::string magickResizeOption(const ResizeStep& resize)
{
    char text[64];
    switch (resize.kind) {
    case ResizeStep::None: return {};
    case ResizeStep::Percent: std::snprintf(text, sizeof text, "-resize %d%%", resize.percent); break;
    case ResizeStep::Box: std::snprintf(text, sizeof text, "-resize %dx%d", resize.width, resize.height); break;
    }
    return text;
}

std::string resizeOption(const ResizeCfg& resize, int width, int height)
{
    return magickResizeOption(chooseResize(resize, width, height));
}

Command convertCommand(const std::string& magick, const std::string& input, const std::string& before,
                       const std::string& resize, const std::string& extra, const std::string& output)
{
    Command command;
    command.quotedWord(magick).quotedWord(input).options(before).options(resize).options(extra);
    return command.quotedWord(output).endWithSpace();
}

Command MagickEncoder::command(const EncodeRequest& request) const
{
    const PageEncoding& encoding = request.encoding;
    Command command;
    command.workingDirectory = request.directory;
    command.quotedWord(setup.magickPath).quotedWord(request.input);
    // Every profile but the colour profile (EXIF, XMP, IPTC, 8BIM) and the comment go first: the
    // orientation has been read by then, and -auto-orient works from the picture's own value.
    if (encoding.stripMetadata)
        command.word("+profile").quotedWord("!icc,*").word("+set").word("comment");
    if (encoding.autoOrient)
        command.word("-auto-orient");
    if (encoding.assignCmykProfile)
        command.word("-profile").word(standardCmykProfile);
    if (encoding.toSrgb)
        command.word("-profile").word(srgbProfilePath).word("+profile").word("icc");
    if (encoding.toGrey)
        command.word("-colorspace").word("Gray");
    if (encoding.flattenOnWhite)
        command.word("-background").word("white").word("-alpha").word("remove").word("-alpha").word("off");
    if (!setup.imExtraParamsBeforeResize.empty())
        command.options(setup.imExtraParamsBeforeResize);
    command.options(magickResizeOption(encoding.resize)).options(setup.imExtraParams);

    const char* define = request.format != nullptr ? request.format->magickLosslessDefine : nullptr;
    if (define != nullptr && encoding.lossless == LosslessChoice::Lossless) {
        command.word("-define").word(std::string(define) + "=true");
    } else if (define != nullptr && encoding.lossless == LosslessChoice::Smaller) {
        // Every frame is cloned and written, so an animated page keeps all of them either way.
        command.word("(").word("-clone").word("0--1").word("-define").word(std::string(define) + "=true");
        command.word("-write").quotedWord(request.alternative).word("-delete").word("0--1").word(")");
        command.word("+define").word(define);
    }
    return command.quotedWord(request.output).endWithSpace();
}

RunResult MagickEncoder::encode(const EncodeRequest& request) const
{
    Command magick = command(request);
    magick.environment = setup.magickEnvironment;
    magick.priority = setup.priority;
    return run(magick);
}
