// SPDX-License-Identifier: GPL-3.0-or-later
// inkfold-batch: the conversion of the Inkfold window, headless, for scripts and many files.

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "apps/inkfold-batch/BatchRun.h"
#include "apps/inkfold-batch/Options.h"
#include "apps/inkfold-batch/Signals.h"
#include "apps/inkfold-batch/Terminal.h"
#include "apps/inkfold-batch/Texts.h"
#include "list/ApplySettings.h"
#include "list/SourceList.h"
#include "log/Log.h"
#include "pipeline/RunContext.h"
#include "settings/Settings.h"
#include "support/Notice.h"
#include "support/Places.h"
#include "worker/ThreadWorker.h"

namespace {

constexpr int exitUsage = 2;

// No display to measure: a screen this large leaves the stored window geometry alone.
constexpr ScreenSize noScreen{1 << 20, 1 << 20};

bool isReadableFile(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), R_OK) == 0;
}

int run(const BatchOptions& options)
{
    // First, so that a Ctrl-C during start-up is kept for the first look instead of killing us.
    StopSignals signals;
    Terminal terminal(STDERR_FILENO);
    CSingleton<CLog>::Instance()->SetCallback([&terminal](const char* line) { terminal.logLine(line); });

    Settings settings;
    // The window reads its settings the same way and goes on with the defaults when the file is
    // missing; a file named on the command line that cannot be read is a mistake worth stopping for.
    if (!options.settingsFile.empty()) {
        if (!isReadableFile(options.settingsFile) || !settings.Read(options.settingsFile, noScreen)) {
            std::fputs(batchtexts::settingsFileUnreadable(options.settingsFile).c_str(), stderr);
            CSingleton<CLog>::Instance()->SetCallback({});
            return exitUsage;
        }
    } else {
        if (!settings.Read(places().settingsFile, noScreen))
            CSingleton<CLog>::Instance()->Print(
                "%s", batchtexts::settingsUnreadableUsingDefaults(places().settingsFile).c_str());
    }
    int status = 1;
    {
        // Gone before the log: its temporary directories are removed as it goes.
        RunContext context;
        applyCoreSettings(settings, context);

        // Only this thread takes the signals: the worker and the tools' runners never see them.
        StopSignals::blockInThreadsStartedNow();
        // No sound: a headless run has nobody to call.
        ThreadWorker worker(context);
        StopSignals::unblockInThisThread();

        SourceList list(worker, settings);
        list.skipConverted = !options.again;
        BatchRun batch(list, worker, signals, terminal);
        batch.setProgressInterval(std::chrono::seconds(options.progressSeconds));
        status = batch.execute(options.inputs, stdout, STDIN_FILENO, options.nullSeparated ? '\0' : '\n');
    }
    CSingleton<CLog>::Instance()->SetCallback({});
    return status;
}

}  // namespace

int main(int argc, char** argv)
{
    const BatchOptions options = parseOptions(argc, argv);
    switch (options.action) {
    case BatchOptions::Action::Help: std::fputs(usageText().c_str(), stdout); return 0;
    case BatchOptions::Action::Version: std::fputs(versionText("inkfold-batch").c_str(), stdout); return 0;
    case BatchOptions::Action::UsageError:
        // The whole usage would push the one line that matters off the screen.
        std::fputs(batchtexts::usageErrorLines(options.error).c_str(), stderr);
        return exitUsage;
    case BatchOptions::Action::Run: break;
    }
    // A reader of the table that goes away early must not kill the run half way.
    ::signal(SIGPIPE, SIG_IGN);
    // The program's log, for everything run() does.
    CLog log;
    const LogInstallation installedLog(log);
    return run(options);
}
