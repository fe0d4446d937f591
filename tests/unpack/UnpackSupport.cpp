#include "UnpackSupport.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "log/Log.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

const auto* jobPathsEnvironment = testing::AddGlobalTestEnvironment(new JobPathsEnvironment);

// The log's time stamp: "YYYY-MM-DD HH:MM:SS.mmm ".
constexpr std::size_t stampLength = 24;

} // namespace

void JobPathsEnvironment::SetUp()
{
    initJobPaths();
}

int runTool(const std::vector<std::string>& args, std::string* output)
{
    int ends[2] = {-1, -1};
    if (output != nullptr && pipe2(ends, O_CLOEXEC) != 0)
        return -1;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (output != nullptr)
        posix_spawn_file_actions_adddup2(&actions, ends[1], 1);
    else
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);

    std::vector<char*> argv;
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    pid_t pid = -1;
    const int error = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (output != nullptr) {
        close(ends[1]);
        char buffer[4096];
        ssize_t got;
        while ((got = read(ends[0], buffer, sizeof buffer)) > 0)
            output->append(buffer, static_cast<std::size_t>(got));
        close(ends[0]);
    }
    if (error != 0)
        return -1;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string findProgram(const std::string& name)
{
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        const std::string candidate = dir + "/" + name;
        if (!dir.empty() && access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return {};
}

void writeFile(const std::string& path, const std::string& content)
{
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream file(path, std::ios::binary);
    file << content;
}

std::string readFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream content;
    content << file.rdbuf();
    return content.str();
}

void makePicture(const std::string& path, int width, int height)
{
    fs::create_directories(fs::path(path).parent_path());
    // The "png:"-style prefix keeps ImageMagick from reading the target name as a pattern.
    const std::string format = fs::path(path).extension() == ".jpg" ? "jpg:" : "png:";
    ASSERT_EQ(runTool({"convert", "-size", std::to_string(width) + "x" + std::to_string(height), "xc:#3366cc",
                       format + path}),
              0)
        << path;
}

void makeArchive(const std::string& format, const std::string& output, const std::vector<std::string>& entries)
{
    std::vector<std::string> args = {"python3", std::string(INKFOLD_SOURCE_DIR) + "/tests/unpack/make_archive.py",
                                      format, output};
    args.insert(args.end(), entries.begin(), entries.end());
    ASSERT_EQ(runTool(args), 0) << output;
}

std::size_t countLine(const std::vector<std::string>& lines, const std::string& line)
{
    return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), line));
}

std::map<std::string, std::string> snapshotTree(const std::string& dir)
{
    std::map<std::string, std::string> tree;
    std::error_code error;
    if (!fs::exists(fs::symlink_status(dir, error)))
        return tree;
    for (auto it = fs::recursive_directory_iterator(dir, error); !error && it != fs::recursive_directory_iterator();
         it.increment(error)) {
        const std::string relative = fs::relative(it->path(), dir, error).string();
        const fs::file_status status = it->symlink_status(error);
        if (fs::is_symlink(status))
            tree[relative] = "-> " + fs::read_symlink(it->path(), error).string();
        else if (fs::is_directory(status))
            tree[relative + "/"] = "";
        else if (fs::is_regular_file(status))
            tree[relative] = readFile(it->path().string());
        else
            tree[relative] = "(not a regular file)";  // never opened: a pipe would block
    }
    return tree;
}

void useGhostscript(const std::string& program, const std::string& params)
{
    setGsLocation(program);
    setGsParams(params);
    setGsFilePattern("%03d.png");
}

void UnpackTest::SetUp()
{
    std::string pattern = testing::TempDir() + "inkfold-unpack-XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root = pattern + "/";
    outside = root + "outside/";
    writeFile(outside + "sentinel.txt", "keep me");
    makePicture(outside + "secret.png", 33, 33);
    outsideBefore = snapshotTree(outside);

    tmpRootDirectory = root + "tmp/";
    record = std::make_unique<SourceFile>();

    captured = std::make_shared<Captured>();
    CSingleton<CLog>::Instance()->SetCallback([sink = captured](const char* line) {
        std::string message = line;
        message.erase(0, std::min(message.size(), stampLength));
        if (!message.empty() && message.back() == '\n')
            message.pop_back();
        std::lock_guard<std::mutex> guard(sink->lock);
        sink->lines.push_back(message);
    });
}

void UnpackTest::TearDown()
{
    CSingleton<CLog>::Instance()->SetCallback({});
    // Whatever a test unpacked, nothing outside its temporary root may have changed.
    EXPECT_EQ(snapshotTree(outside), outsideBefore);
    std::error_code error;
    fs::remove_all(root, error);
}

Job UnpackTest::makeJob(int32_t kind, const std::string& source, const std::string& dirName)
{
    record->path = source;
    record->tmpDirectory = tmpRootDirectory + dirName + "/";
    jobDir = record->tmpDirectory;
    Job job(*record);
    job.kind = kind;
    job.sourcePath = source;
    return job;
}

std::vector<Entry> UnpackTest::recordedFiles() const
{
    std::vector<Entry> files;
    for (const SourceFile::FileDesc& file : record->files) {
        std::string path = file.path;
        if (path.rfind(jobDir, 0) == 0)
            path.erase(0, jobDir.size());
        else
            path = "NOT INSIDE: " + path;
        files.emplace_back(path, file.width, file.height);
    }
    return files;
}

std::vector<std::string> UnpackTest::messages() const
{
    std::lock_guard<std::mutex> guard(captured->lock);
    return captured->lines;
}

void UnpackTest::expectAnalysis(const std::vector<Entry>& files, uint32_t imageCount, const std::string& summary,
                                int dominantWidth) const
{
    EXPECT_EQ(recordedFiles(), files);
    EXPECT_EQ(record->imageCount, imageCount);
    EXPECT_EQ(record->widthSummary, summary);
    EXPECT_EQ(record->dominantWidth, dominantWidth);
    EXPECT_TRUE(record->widthsChecked.load());
    EXPECT_TRUE(record->contentChecked.load());
    std::map<int, int> histogram;
    for (const Entry& file : files) {
        if (std::get<1>(file) >= 0)
            ++histogram[std::get<1>(file)];
    }
    EXPECT_EQ(record->widthHistogram, histogram);
}
