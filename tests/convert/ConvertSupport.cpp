#include "ConvertSupport.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "log/Log.h"
#include "worker/ThreadWorker.h"

extern char** environ;

namespace convert_test {

namespace fs = std::filesystem;

TempDir::TempDir()
{
    std::string pattern = testing::TempDir();
    if (pattern.empty() || pattern.back() != '/')
        pattern += '/';
    pattern += "inkfold-convert-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr)
        ADD_FAILURE() << "mkdtemp failed for " << pattern;
    dir = pattern + "/";
}

TempDir::~TempDir()
{
    std::error_code error;
    // Tests make directories unwritable now and then; give the owner back its rights first.
    for (auto it = fs::recursive_directory_iterator(dir, error); !error && it != fs::recursive_directory_iterator();
         it.increment(error))
        if (it->is_directory(error) && !it->is_symlink(error))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, error);
    fs::remove_all(dir, error);
}

int runTool(const std::vector<std::string>& args, std::string* output)
{
    std::vector<char*> argv;
    for (const auto& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    int pipeFds[2] = {-1, -1};
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (output != nullptr)
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    else
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);

    pid_t pid = -1;
    const int started = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    if (started == 0 && output != nullptr) {
        output->clear();
        char buffer[4096];
        ssize_t got;
        while ((got = ::read(pipeFds[0], buffer, sizeof buffer)) > 0)
            output->append(buffer, static_cast<std::size_t>(got));
    }
    ::close(pipeFds[0]);
    if (started != 0)
        return -1;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

void writeFile(const std::string& path, const std::string& content)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    if (!out)
        ADD_FAILURE() << "cannot write " << path;
}

bool exists(const std::string& path)
{
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

void makeDirectories(const std::string& path)
{
    std::error_code error;
    fs::create_directories(path, error);
    if (error)
        ADD_FAILURE() << "cannot create " << path;
}

void makeExecutable(const std::string& path, const std::string& script)
{
    writeFile(path, script);
    ::chmod(path.c_str(), 0755);
}

void makePicture(const std::string& path, int width, int height, const std::string& fill)
{
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    ASSERT_EQ(runTool({"convert", "-size", size, fill, path}), 0) << path;
}

Size pictureSize(const std::string& path)
{
    // identify would expand * ? [ ] { } in the name itself: it reads a copy under a plain name.
    TempDir plain;
    const std::string copy = plain.path() + "picture";
    std::error_code error;
    fs::copy_file(path, copy, error);
    std::string text;
    Size size;
    if (error || runTool({"identify", "-format", "%w %h\n", copy}, &text) != 0)
        return size;
    std::istringstream in(text);
    in >> size.width >> size.height;
    return in ? size : Size{};
}

bool isWebp(const std::string& path)
{
    const std::string head = readFile(path).substr(0, 12);
    return head.size() == 12 && head.compare(0, 4, "RIFF") == 0 && head.compare(8, 4, "WEBP") == 0;
}

std::vector<ArchiveEntry> listArchive(const std::string& archive)
{
    std::string text;
    std::vector<ArchiveEntry> entries;
    if (runTool({"7z", "l", "-slt", "-ba", archive}, &text) != 0) {
        ADD_FAILURE() << "7z cannot list " << archive;
        return entries;
    }
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("Path = ", 0) == 0) {
            entries.push_back({line.substr(7), false, {}});
        } else if (!entries.empty() && line.rfind("Folder = ", 0) == 0) {
            entries.back().folder = line.substr(9) == "+";
        } else if (!entries.empty() && line.rfind("Method = ", 0) == 0) {
            entries.back().method = line.substr(9);
        }
    }
    return entries;
}

void extractArchive(const std::string& archive, const std::string& dir)
{
    makeDirectories(dir);
    ASSERT_EQ(runTool({"bsdtar", "-x", "-f", archive, "-C", dir}), 0) << archive;
}

void zipDirectory(const std::string& dir, const std::string& archive)
{
    ASSERT_EQ(runTool({"7z", "a", "-tzip", "-spd", archive, dir + "."}), 0) << archive;
}

std::vector<std::string> filesBelow(const std::string& dir)
{
    std::vector<std::string> files;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(dir, error); !error && it != fs::recursive_directory_iterator();
         it.increment(error))
        if (!it->is_directory(error))
            files.push_back(fs::relative(it->path(), dir, error).string());
    std::sort(files.begin(), files.end());
    return files;
}

LogCapture::LogCapture()
{
    CSingleton<CLog>::Instance()->SetCallback([this](const char* line) {
        std::string text(line);
        // The stamp "YYYY-MM-DD HH:MM:SS.mmm " is 24 characters.
        text = text.size() >= 24 ? text.substr(24) : text;
        if (!text.empty() && text.back() == '\n')
            text.pop_back();
        std::lock_guard<std::mutex> guard(lock);
        captured.push_back(text);
    });
}

LogCapture::~LogCapture()
{
    CSingleton<CLog>::Instance()->SetCallback({});
}

std::vector<std::string> LogCapture::lines() const
{
    std::lock_guard<std::mutex> guard(lock);
    return captured;
}

void useTools(const std::string& outDir)
{
    static const bool initialised = initJobPaths();
    (void)initialised;
    setOutputDirectory(outDir);
    setUseSourceDirectoryForOutput(false);
    setGsLocation("/usr/bin/gs");
    setGsParams("-sDEVICE=png16m -r40x40");
    setGsFilePattern("%03d.png");
}

ToolPathOverride::ToolPathOverride(std::string JobPaths::*overridden, std::string value) : field(overridden)
{
    ScopedLock<Mutex> guard(jobPathsMutex);
    saved = jobPaths.*field;
    jobPaths.*field = std::move(value);
}

ToolPathOverride::~ToolPathOverride()
{
    ScopedLock<Mutex> guard(jobPathsMutex);
    jobPaths.*field = saved;
}

Job makeJob(SourceFile& record, int32_t kind, const ConversionOptions& options)
{
    Job job(record);
    job.kind = kind;
    job.sourcePath = record.path;
    job.resize = options.resize;
    job.imExtraParamsBeforeResize = options.before;
    job.imExtraParams = options.extra;
    job.outputExtension = options.outputExtension;
    job.toolProcesses = options.toolProcesses;
    return job;
}

void runOnWorker(SourceFile& record, const std::vector<int32_t>& kinds, const ConversionOptions& options)
{
    static const bool noSound = false;
    ThreadWorker worker(&noSound);
    for (const int32_t kind : kinds) {
        worker.addJob(makeJob(record, kind, options));
        record.pendingJobs.fetch_add(1);
    }
    worker.startProcessing(32);
    // Only a guard against a hang; the time it takes is never asserted.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    while (record.pendingJobs.load() != 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(record.pendingJobs.load(), 0) << "the worker did not finish " << record.path;
}

}  // namespace convert_test
