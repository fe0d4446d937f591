// SPDX-License-Identifier: GPL-3.0-or-later
// inkfold-encode: Inkfold's own page encoder. One helper serves one tool slot for a whole run:
// it reads requests from standard input and answers each on standard output (support/Frames.h),
// page after page, so a book costs no process start per page.
//
//   inkfold-encode --serve [--address-space-mb=N]
//       requests: "facts" in=<path> [max-pixels=N]
//                 "encode" in=<path> out=<path> [format=webp|jpeg|avif] [quality=N]
//                          [lossless=lossy|lossless|smaller] [width=N height=N] [srgb=<path>]
//                          [cmyk=<path>] [max-pixels=N] [cpu-seconds=N] [flatten=1] [strip=1]
//       answers:  "ok" key=value...  |  "error" | "refused" | "unsupported", then a message
//   inkfold-encode --bench lossy|lossless|half -j N <out dir> <page>...
//       encodes the pages to WebP q75 on N threads (bench/encoder.sh)
//
// A page whose CPU time passes cpu-seconds ends the helper by SIGXCPU, as the bound of any tool.
// --address-space-mb is for a build with the address sanitizer only, which cannot start under the address-space
// bound Inkfold sets for its tools: the helper takes N MB on top of what it has mapped at start.
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <vips/vips.h>

#include <atomic>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "apps/inkfold-encode/PageWork.h"
#include "support/Frames.h"

namespace {

uint64_t number(const std::map<std::string, std::string>& options, const char* key, uint64_t fallback)
{
    const auto found = options.find(key);
    if (found == options.end())
        return fallback;
    uint64_t value = 0;
    const char* end = found->second.data() + found->second.size();
    const auto [at, error] = std::from_chars(found->second.data(), end, value);
    return error == std::errc() && at == end ? value : fallback;
}

std::string text(const std::map<std::string, std::string>& options, const char* key)
{
    const auto found = options.find(key);
    return found == options.end() ? std::string() : found->second;
}

const char* statusWord(WorkStatus status)
{
    switch (status) {
    case WorkStatus::Ok: return "ok";
    case WorkStatus::Refused: return "refused";
    case WorkStatus::Unsupported: return "unsupported";
    case WorkStatus::Error: break;
    }
    return "error";
}

// The CPU time this page may take, on top of what the helper has used so far: the soft bound
// sends SIGXCPU, whose default action ends the helper.
void boundThisPage(uint64_t seconds)
{
    if (seconds == 0)
        return;
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    rlimit limit{};
    ::getrlimit(RLIMIT_CPU, &limit);
    const uint64_t used = static_cast<uint64_t>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
        (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec > 0 ? 1 : 0);
    const rlim_t wanted = static_cast<rlim_t>(used + seconds);
    limit.rlim_cur = limit.rlim_max == RLIM_INFINITY || wanted < limit.rlim_max ? wanted : limit.rlim_max;
    ::setrlimit(RLIMIT_CPU, &limit);
}

Message answer(const Message& request)
{
    std::map<std::string, std::string> options;
    for (std::size_t i = 1; i < request.size(); ++i) {
        const std::size_t equals = request[i].find('=');
        if (equals != std::string::npos)
            options[request[i].substr(0, equals)] = request[i].substr(equals + 1);
    }
    if (request.empty())
        return {"error", "an empty request"};
    boundThisPage(number(options, "cpu-seconds", 0));
    if (request[0] == "facts") {
        const PageFactsResult read = readPageFacts(text(options, "in"), number(options, "max-pixels", 0));
        if (read.status != WorkStatus::Ok)
            return {statusWord(read.status), read.message};
        const PageFacts& f = read.facts;
        return {"ok",
                "width=" + std::to_string(f.width),
                "height=" + std::to_string(f.height),
                "orientation=" + std::to_string(f.orientation),
                "cmyk=" + std::to_string(f.cmyk ? 1 : 0),
                "icc=" + std::to_string(f.iccProfile ? 1 : 0),
                "alpha=" + std::to_string(f.alpha ? 1 : 0),
                "grey=" + std::to_string(f.grey ? 1 : 0),
                "bands=" + std::to_string(f.bands),
                "bits=" + std::to_string(f.bitsPerSample),
                "frames=" + std::to_string(f.frames)};
    }
    if (request[0] == "encode") {
        EncodeRequest encode;
        encode.input = text(options, "in");
        encode.output = text(options, "out");
        const std::string format = text(options, "format");
        if (format == "jpeg")
            encode.format = OutputFormat::Jpeg;
        else if (format == "avif")
            encode.format = OutputFormat::Avif;
        else if (!format.empty() && format != "webp")
            return {"unsupported", "no encoder for " + format};
        encode.quality = static_cast<int>(std::min<uint64_t>(100, number(options, "quality", 75)));
        const std::string lossless = text(options, "lossless");
        encode.lossless = lossless == "lossless" ? LosslessMode::Lossless
            : lossless == "smaller"              ? LosslessMode::Smaller
                                                 : LosslessMode::Lossy;
        encode.width = static_cast<int>(std::min<uint64_t>(1 << 20, number(options, "width", 0)));
        encode.height = static_cast<int>(std::min<uint64_t>(1 << 20, number(options, "height", 0)));
        encode.srgbProfile = text(options, "srgb");
        encode.cmykProfile = text(options, "cmyk");
        encode.maxPixels = number(options, "max-pixels", 0);
        encode.flatten = number(options, "flatten", 0) != 0;
        encode.strip = number(options, "strip", 0) != 0;
        const EncodeResult done = encodePage(encode);
        if (done.status != WorkStatus::Ok)
            return {statusWord(done.status), done.message};
        return {"ok",
                "lossless=" + std::to_string(done.losslessChosen ? 1 : 0),
                "both=" + std::to_string(done.bothEncoded ? 1 : 0),
                "bytes=" + std::to_string(done.bytes),
                "width=" + std::to_string(done.width),
                "height=" + std::to_string(done.height)};
    }
    return {"error", "unknown request " + request[0]};
}

// Bounds what the process maps from now on to `megabytes` more than it has mapped already.
bool boundAddressSpace(const char* megabytes)
{
    uint64_t bound = 0;
    const char* end = megabytes + std::strlen(megabytes);
    const auto [at, error] = std::from_chars(megabytes, end, bound);
    if (error != std::errc() || at != end || bound == 0)
        return false;
    uint64_t pages = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%lu", &pages) != 1)
            pages = 0;
        std::fclose(statm);
    }
    if (pages == 0)
        return false;
    const uint64_t mapped = pages * static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
    const rlimit limit{static_cast<rlim_t>(mapped + (bound << 20)), static_cast<rlim_t>(mapped + (bound << 20))};
    return ::setrlimit(RLIMIT_AS, &limit) == 0;
}

int serve()
{
    MessageReader reader(STDIN_FILENO);
    // Requests come one at a time; the answer to one is written before the next is read.
    while (const std::optional<Message> request = reader.next()) {
        if (!writeMessage(STDOUT_FILENO, answer(*request)))
            return 1;
        vips_error_clear();
    }
    return 0;
}

int bench(int argc, char** argv)
{
    if (argc < 7 || std::strcmp(argv[3], "-j") != 0) {
        std::fprintf(stderr, "usage: %s --bench lossy|lossless|half -j N <out dir> <page>...\n", argv[0]);
        return 2;
    }
    const std::string mode = argv[2];
    const unsigned threads = static_cast<unsigned>(std::max(1, std::atoi(argv[4])));
    const std::string outDir = argv[5];
    const std::vector<std::string> pages(argv + 6, argv + argc);
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t)
        pool.emplace_back([&] {
            for (std::size_t i; (i = next++) < pages.size();) {
                const std::string& page = pages[i];
                std::string name = page.substr(page.rfind('/') + 1);
                EncodeRequest request;
                request.input = page;
                request.output = outDir + "/" + name.substr(0, name.rfind('.')) + ".webp";
                request.lossless = mode == "lossless" ? LosslessMode::Smaller : LosslessMode::Lossy;
                if (FILE* made = std::fopen(request.output.c_str(), "w"))
                    std::fclose(made);
                if (mode == "half") {
                    const PageFactsResult read = readPageFacts(page, 0);
                    request.width = (read.facts.width + 1) / 2;
                    request.height = (read.facts.height + 1) / 2;
                }
                if (encodePage(request).status != WorkStatus::Ok)
                    failed = true;
            }
            vips_thread_shutdown();
        });
    for (std::thread& thread : pool)
        thread.join();
    return failed ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv)
{
    const bool serving = argc >= 2 && std::strcmp(argv[1], "--serve") == 0;
    // A helper works on one page at a time, so one heap serves all its threads: an arena for each
    // of the library's threads would reserve address space (64 MB each), which counts against its
    // bound as if it were used, and would give its buffers back to the kernel. The buffers of one
    // page (tens of megabytes) are kept for the next: handed back, each page would fault every one
    // of them in again, a tenth of the time of a lossless page.
    if (serving) {
        ::mallopt(M_ARENA_MAX, 1);
        ::mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
        ::mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024);
    }
    if (!startPageWork(argv[0])) {
        std::fprintf(stderr, "%s: the image library did not start\n", argv[0]);
        return 1;
    }
    if (argc == 2 && std::strcmp(argv[1], "--serve") == 0)
        return serve();
    constexpr const char* bounded = "--address-space-mb=";
    if (argc == 3 && std::strcmp(argv[1], "--serve") == 0 &&
        std::strncmp(argv[2], bounded, std::strlen(bounded)) == 0) {
        if (!boundAddressSpace(argv[2] + std::strlen(bounded))) {
            std::fprintf(stderr, "%s: cannot bound the address space to %s\n", argv[0], argv[2]);
            return 1;
        }
        return serve();
    }
    if (argc >= 2 && std::strcmp(argv[1], "--bench") == 0)
        return bench(argc, argv);
    std::fprintf(stderr, "usage: %s --serve [--address-space-mb=N] | --bench ...\n", argv[0]);
    return 2;
}
