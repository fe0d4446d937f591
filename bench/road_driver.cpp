// SPDX-License-Identifier: GPL-3.0-or-later
// inkfold-bench-road <book> <outdir> [toolProcesses]
// Carries one comic book through the whole road of the core (Unpack or RenderPdf, Convert,
// Pack on a real ThreadWorker, default conversion options) and prints the wall time and the
// peak resident memory of this process (the tools it starts are separate processes).

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "log/Log.h"
#include "model/SourceFile.h"
#include "pipeline/RunContext.h"
#include "worker/ThreadWorker.h"

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <book> <outdir> [toolProcesses]\n", argv[0]);
        return 2;
    }
    const std::string book = argv[1];
    std::string outDir = argv[2];
    if (outDir.back() != '/')
        outDir += '/';
    const int toolProcesses = argc > 3 ? std::atoi(argv[3]) : 1;

    CSingleton<CLog>::Instance()->SetCallback([](const char* line) { std::fputs(line, stderr); });
    RunContext context;
    context.setOutputDirectory(outDir);

    SourceFile record;
    record.path = book;
    record.tmpDirectory = outDir + "tmp/" + book.substr(book.rfind('/') + 1) + "/";

    const auto start = std::chrono::steady_clock::now();
    {
        ThreadWorker worker(context);
        const bool pdf = book.size() > 4 && book.compare(book.size() - 4, 4, ".pdf") == 0;
        for (const int32_t kind : {pdf ? RenderPdf : Unpack, Convert, Pack}) {
            Job job(record);
            job.kind = kind;
            job.sourcePath = book;
            job.imExtraParams = "-quality 75";
            job.outputExtension = "webp";
            job.toolProcesses = toolProcesses;
            worker.addJob(job);
            record.pendingJobs.fetch_add(1);
        }
        // Normal priority, so the figures compare with a plain shell loop.
        worker.startProcessing(Priority::Normal);
        while (record.pendingJobs.load() != 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // Inkfold's own work, without its tools: what the pipeline adds to the tools' time.
    const double selfCpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
        static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    std::printf("seconds=%.3f self_cpu_s=%.3f maxrss_kb=%ld done=%d output_bytes=%llu\n", seconds, selfCpu,
                usage.ru_maxrss, record.status.load() == SourceFile::Done ? 1 : 0,
                static_cast<unsigned long long>(record.outputSize));
    CSingleton<CLog>::Instance()->SetCallback({});
    return record.status.load() == SourceFile::Done ? 0 : 1;
}
