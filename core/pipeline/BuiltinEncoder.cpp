// SPDX-License-Identifier: GPL-3.0-or-later
#include "BuiltinEncoder.h"

#include <unistd.h>

#include <charconv>
#include <cmath>
#include <mutex>

#include "EncoderHelper.h"
#include "OutputFormats.h"
#include "RunningTools.h"
#include "log/Log.h"

namespace {

CLog& log() { return *CSingleton<CLog>::Instance(); }

// "N" as a quality of 1 to 100.
bool parseQuality(const std::string& word, int& quality)
{
    int value = 0;
    const char* end = word.data() + word.size();
    const auto [at, error] = std::from_chars(word.data(), end, value);
    if (error != std::errc() || at != end || value < 1 || value > 100)
        return false;
    quality = value;
    return true;
}

const char* formatWord(PictureFormat format)
{
    switch (format) {
    case PictureFormat::Webp: return "webp";
    case PictureFormat::Jpeg: return "jpeg";
    case PictureFormat::Avif: return "avif";
    default: return nullptr;
    }
}

bool readable(PictureFormat format)
{
    switch (format) {
    case PictureFormat::Jpeg:
    case PictureFormat::Png:
    case PictureFormat::Gif:
    case PictureFormat::Webp:
    case PictureFormat::Tiff:
    case PictureFormat::Pnm: return true;
    default: return false;
    }
}

std::string valueOf(const Message& answer, const std::string& key)
{
    for (std::size_t i = 1; i < answer.size(); ++i)
        if (answer[i].compare(0, key.size() + 1, key + "=") == 0)
            return answer[i].substr(key.size() + 1);
    return {};
}

int intOf(const Message& answer, const std::string& key, int fallback)
{
    const std::string text = valueOf(answer, key);
    int value = fallback;
    const auto [at, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && at == text.data() + text.size() && !text.empty() ? value : fallback;
}

// The CPU bound of the tools of this thread's scope, sent with each request.
std::string cpuBound()
{
    const RunningTools* tools = RunningTools::current();
    return "cpu-seconds=" + std::to_string(tools != nullptr ? tools->limits().cpuSeconds : 0U);
}

std::mutex roadLogLock;
std::string loggedRoad;

}  // namespace

EncoderRoad chooseEncoderRoad(const std::string& setting, const std::string& imExtraParamsBeforeResize,
                              const std::string& imExtraParams, bool helperFound)
{
    EncoderRoad road;
    if (setting == "imagemagick") {
        road.reason = "the setting Encoder is imagemagick";
        return road;
    }
    if (!helperFound) {
        road.reason = "inkfold-encode was not found";
        return road;
    }
    std::string cannot;
    if (!splitWords(imExtraParamsBeforeResize).empty())
        cannot = "ImExtraParamsBeforeResize " + imExtraParamsBeforeResize;
    const std::vector<std::string> words = splitWords(imExtraParams);
    for (std::size_t i = 0; i < words.size() && cannot.empty(); ++i) {
        if (words[i] == "-quality" && i + 1 < words.size() && parseQuality(words[i + 1], road.quality))
            ++i;
        else
            cannot = "ImExtraParams option " + words[i];
    }
    road.reason = cannot;
    road.builtin = setting == "builtin" || cannot.empty();
    return road;
}

PixelSize resizedSize(const ResizeStep& resize, int width, int height)
{
    // ImageMagick's geometry: a percentage scales each side and rounds; a box fits the page
    // inside it by the smaller of the two scales.
    const auto round = [](double value) { return std::max(1, static_cast<int>(std::floor(value + 0.5))); };
    switch (resize.kind) {
    case ResizeStep::None: break;
    case ResizeStep::Percent: return {round(resize.percent * width / 100.0), round(resize.percent * height / 100.0)};
    case ResizeStep::Box: {
        double scale = static_cast<double>(resize.width) / width;
        if (static_cast<double>(resize.height) / height < scale)
            scale = static_cast<double>(resize.height) / height;
        return {round(scale * width), round(scale * height)};
    }
    }
    return {width, height};
}

BuiltinEncoder::BuiltinEncoder(EncoderSetup encoderSetup, EncoderRoad encoderRoad)
    : setup(std::move(encoderSetup)), road(std::move(encoderRoad)), fallback(setup)
{
}

bool BuiltinEncoder::accepts(const EncodeRequest& request) const
{
    if (request.format == nullptr || !readable(request.page.format))
        return false;
    const PictureFormat coder = request.format->coder;
    if (coder != PictureFormat::Webp && coder != PictureFormat::Jpeg && coder != PictureFormat::Avif)
        return false;
    // AVIF's quality scale is not ImageMagick's: only where the built-in encoder was asked for.
    if (coder == PictureFormat::Avif && setup.encoderSetting != "builtin")
        return false;
    // A resize is computed from the measured size.
    return request.encoding.resize.kind == ResizeStep::None || (request.page.width > 0 && request.page.height > 0);
}

Message BuiltinEncoder::message(const EncodeRequest& request) const
{
    const PageEncoding& encoding = request.encoding;
    Message message{"encode", "in=" + request.directory + request.input, "out=" + request.directory + request.output,
                    std::string("format=") + formatWord(request.format->coder),
                    "quality=" + std::to_string(road.quality)};
    const bool lossless = request.format->magickLosslessDefine != nullptr;
    if (lossless && encoding.lossless == LosslessChoice::Lossless)
        message.emplace_back("lossless=lossless");
    else if (lossless && encoding.lossless == LosslessChoice::Smaller)
        message.emplace_back("lossless=smaller");
    if (encoding.resize.kind != ResizeStep::None) {
        const bool sideways = request.page.orientation >= 5;
        const int width = sideways ? request.page.height : request.page.width;
        const int height = sideways ? request.page.width : request.page.height;
        const PixelSize size = resizedSize(encoding.resize, width, height);
        message.push_back("width=" + std::to_string(size.width));
        message.push_back("height=" + std::to_string(size.height));
    }
    message.emplace_back(std::string("srgb=") + srgbProfilePath);
    if (encoding.toSrgb && encoding.assignCmykProfile)
        message.emplace_back(std::string("cmyk=") + standardCmykProfile);
    if (encoding.flattenOnWhite)
        message.emplace_back("flatten=1");
    if (encoding.stripMetadata)
        message.emplace_back("strip=1");
    message.push_back("max-pixels=" + std::to_string(builtinPixelBound));
    message.push_back(cpuBound());
    return message;
}

RunResult BuiltinEncoder::encode(const EncodeRequest& request) const
{
    RunResult result;
    const Message ask = message(request);
    BorrowedHelper helper(*setup.helpers, setup.encoderPath);
    for (int attempt = 1;; ++attempt) {
        const EncoderHelper::Reply reply = helper->ask(ask);
        if (reply.kind == EncoderHelper::Reply::NotStarted) {
            if (reply.startError != ECANCELED)
                log().Print("CreateProcess failed (%d)", reply.startError);
            return result;
        }
        if (reply.kind == EncoderHelper::Reply::Ended) {
            result.limit = reply.limit;
            result.limits = reply.limits;
            // A stop ended it, or a bound that the same page would meet again.
            const RunningTools* tools = RunningTools::current();
            if ((tools != nullptr && tools->startsRefused()) || reply.limit != LimitHit::None) {
                result.outcome = RunResult::NoExitCode;
                return result;
            }
            if (reply.ended.exited)
                log().Print("The built-in encoder ended with exit code %d while converting a page",
                            reply.ended.exitCode);
            else
                log().Print("The built-in encoder ended by signal %d while converting a page", reply.ended.signal);
            if (attempt == 2) {
                // Kept as it was: the conversion logs the page as not converted.
                result.outcome = RunResult::ExitCode;
                result.exitCode = 1;
                return result;
            }
            log().Print("The page is tried once more with a new encoder");
            continue;
        }
        const std::string& status = reply.message.empty() ? std::string() : reply.message[0];
        if (status == "unsupported")
            return fallback.encode(request);
        result.outcome = RunResult::ExitCode;
        result.exitCode = status == "ok" ? 0 : 1;
        if (status == "refused")
            log().Print("Refused a page of more than %llu pixels before reading it",
                        static_cast<unsigned long long>(builtinPixelBound));
        if (status != "ok" && reply.message.size() > 1)
            result.errorOutput = reply.message[1];
        return result;
    }
}

bool helperPictureProperties(EncoderHelpers& helpers, const std::string& program, const std::string& path,
                             PictureProperties& properties)
{
    BorrowedHelper helper(helpers, program);
    const EncoderHelper::Reply reply = helper->ask({"facts", "in=" + path, "max-pixels=0", cpuBound()});
    if (reply.kind != EncoderHelper::Reply::Answered || reply.message.empty() || reply.message[0] != "ok")
        return false;
    properties = PictureProperties{};
    properties.width = intOf(reply.message, "width", -1);
    properties.height = intOf(reply.message, "height", -1);
    properties.orientation = intOf(reply.message, "orientation", 0);
    properties.cmyk = valueOf(reply.message, "cmyk") == "1";
    properties.iccProfile = valueOf(reply.message, "icc") == "1";
    return properties.width > 0 && properties.height > 0;
}

void logEncoderRoad(const EncoderRoad& road)
{
    std::string line = road.builtin ? "Pages are converted by the built-in encoder (inkfold-encode)"
                                    : "Pages are converted by ImageMagick";
    if (!road.reason.empty())
        line += road.builtin ? ", which leaves out " + road.reason : ": " + road.reason;
    std::lock_guard<std::mutex> guard(roadLogLock);
    if (line == loggedRoad)
        return;
    loggedRoad = line;
    log().Print("%s", line.c_str());
}

void forgetEncoderRoadLog()
{
    std::lock_guard<std::mutex> guard(roadLogLock);
    loggedRoad.clear();
}
