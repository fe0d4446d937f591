// SPDX-License-Identifier: GPL-3.0-or-later
#include "PageEncoder.h"

#include <unistd.h>

#include "BuiltinEncoder.h"
#include "MagickEncoder.h"

std::vector<std::unique_ptr<PageEncoder>> pageEncoders(const EncoderSetup& setup)
{
    std::vector<std::unique_ptr<PageEncoder>> encoders;
    if (setup.encoderPath.empty() || setup.helpers == nullptr) {
        encoders.push_back(std::make_unique<MagickEncoder>(setup));
        return encoders;
    }
    const EncoderRoad road = chooseEncoderRoad(
        setup.encoderSetting, setup.imExtraParamsBeforeResize, setup.imExtraParams,
        !setup.encoderPath.empty() && ::access(setup.encoderPath.c_str(), X_OK) == 0);
    logEncoderRoad(road);
    if (road.builtin)
        encoders.push_back(std::make_unique<BuiltinEncoder>(setup, road));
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
