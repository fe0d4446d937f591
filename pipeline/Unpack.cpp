#include <cstdlib>
#include <filesystem>
#include <optional>
#include <vector>

#include "Containment.h"
#include "Extractor.h"
#include "Junk.h"
#include "Parallel.h"
#include "PdfPages.h"
#include "Process.h"
#include "Stages.h"
#include "log/Log.h"
#include "support/Utils.h"

namespace {

std::string withoutTrailingSlash(const std::string& dir)
{
    std::string path = dir;
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

// Empties and creates the job's temporary directory; false (logged) when it cannot be made.
bool prepareDirectory(const std::string& dir)
{
    std::error_code error;
    if (std::filesystem::exists(std::filesystem::symlink_status(withoutTrailingSlash(dir), error)))
        DeleteFolder(withoutTrailingSlash(dir), true);
    std::filesystem::create_directories(dir, error);
    if (!std::filesystem::is_directory(dir, error)) {
        CSingleton<CLog>::Instance()->Print("Failed to create tmp dir %s", dir.c_str());
        return false;
    }
    return true;
}

// An empty directory of its own for one Ghostscript run, removed when the run is over.
// PostScript under SAFER may still read, write and delete anything in $TMPDIR.
class PrivateTmpDirectory {
public:
    PrivateTmpDirectory()
    {
        std::error_code error;
        std::filesystem::path base = std::filesystem::temp_directory_path(error);
        if (error)
            base = "/tmp";
        std::string pattern = (base / "inkfold-gs-XXXXXX").string();
        templatePath = pattern;
        if (mkdtemp(pattern.data()) != nullptr)
            path = pattern;
    }
    ~PrivateTmpDirectory()
    {
        if (!path.empty())
            DeleteFolder(path, true);
    }
    PrivateTmpDirectory(const PrivateTmpDirectory&) = delete;
    PrivateTmpDirectory& operator=(const PrivateTmpDirectory&) = delete;

    bool created() const { return !path.empty(); }
    std::string path;
    std::string templatePath;
};

// Runs the extractor or renderer and, once it ran, makes its output plain and analyses it.
void runAndAnalyse(Job& job, const std::string& dir, const CommandLine& command,
                   const std::vector<std::string>& environment)
{
    const RunResult run = runHidden(command, job.priorityClass, true, environment);
    if (run.outcome == RunResult::NotStarted)
        return;
    reportExtractorRun(job, command, run);
    analyseExtracted(job, dir);
}

} // namespace

void unpackArchive(Job& job)
{
    const JobPaths paths = currentJobPaths();
    const std::string dir = job.tmpDirectory;
    if (!prepareDirectory(dir))
        return;
    extractAndAnalyse(job, dir, extractCommand(paths, job.sourcePath, dir));
}

void renderPdf(Job& job)
{
    const JobPaths paths = currentJobPaths();
    const std::string dir = job.tmpDirectory;
    if (!prepareDirectory(dir))
        return;

    // A "PDF" that is really PostScript would run as a program.
    if (sniffSourceFormat(job.sourcePath) != SourceFormat::Pdf) {
        CSingleton<CLog>::Instance()->Print("Not a PDF file: %s", job.sourcePath.c_str());
        return;
    }

    PrivateTmpDirectory gsTmp;
    if (!gsTmp.created()) {
        CSingleton<CLog>::Instance()->Print("Failed to create tmp dir %s", gsTmp.templatePath.c_str());
        return;
    }
    const std::vector<std::string> environment{"TMPDIR=" + gsTmp.path, "TEMP=" + gsTmp.path, "TMP=" + gsTmp.path};

    // Pages are rendered side by side only where the names can be given exactly as one run
    // would give them; anything else is one run, as before.
    const unsigned processes = toolProcessCount(job.toolProcesses);
    const std::optional<PagePattern> pattern = PagePattern::parse(paths.gsFilePattern);
    if (processes > 1 && pattern && !gsParamsChoosePages(paths.gsParams)) {
        const std::optional<int> pages =
            ghostscriptPageCount(paths, job.sourcePath, gsTmp.path, job.priorityClass, environment);
        if (pages && *pages > 1) {
            renderPageRanges(job, paths, dir, *pattern, *pages, processes, environment);
            analyseExtracted(job, dir);
            return;
        }
    }
    runAndAnalyse(job, dir, ghostscriptCommand(paths, job.sourcePath, dir), environment);
}

void extractAndAnalyse(Job& job, const std::string& dir, const CommandLine& command)
{
    runAndAnalyse(job, dir, command, {});
}

void reportExtractorRun(const Job& job, const CommandLine& command, const RunResult& run)
{
    // A failed or damaged source is still analysed with what was written; the line says why
    // pages may be missing.
    CLog* log = CSingleton<CLog>::Instance();
    if (run.outcome == RunResult::NoExitCode) {
        log->Print("Error unpacking %s, no exit code", job.sourcePath.c_str());
        log->Print("Command = %s", command.text.c_str());
    } else if (run.outcome == RunResult::ExitCode && run.exitCode != 0) {
        log->Print("Error unpacking %s, exit code %u", job.sourcePath.c_str(), run.exitCode);
        log->Print("Command = %s", command.text.c_str());
    }
}

void analyseExtracted(Job& job, const std::string& dir)
{
    const PlainTreeResult plain = makeTreePlain(dir);
    if (!plain.plain) {
        // What could not be made plain is not handed on to the tools at all.
        CSingleton<CLog>::Instance()->Print("Failed to clean up unpacked content %s", plain.failedPath.c_str());
        DeleteFolder(withoutTrailingSlash(dir), true);
    } else if (job.removeJunkFiles) {
        if (const unsigned junk = removeJunkFiles(dir); junk > 0)
            CSingleton<CLog>::Instance()->Print("Removed %u junk files", junk);
    }
    analyseContent(job, dir);
}
