// SPDX-License-Identifier: GPL-3.0-or-later
#include "PageEncoder.h"

#include "MagickEncoder.h"

std::vector<std::unique_ptr<PageEncoder>> pageEncoders(const EncoderSetup& setup)
{
    std::vector<std::unique_ptr<PageEncoder>> encoders;
    encoders.push_back(std::make_unique<MagickEncoder>(setup));
    return encoders;
}

const PageEncoder* encoderFor(const std::vector<std::unique_ptr<PageEncoder>>& encoders, const EncodeRequest& request)
{
    for (const auto& encoder : encoders)
        if (encoder->accepts(request))
            return encoder.get();
    return nullptr;
}
