// SPDX-License-Identifier: GPL-3.0-or-later
// Hostile archives: whatever they hold, nothing outside the temporary directory is written,
// read or deleted, the tree handed to the analysis is plain, and nothing hangs.

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include "UnpackSupport.h"
#include "pipeline/Containment.h"
#include "pipeline/Stages.h"

namespace fs = std::filesystem;

namespace {

// Every entry below `dir` is a directory with owner rights or a regular file that stands alone
// with owner read and write.
void expectPlainTree(const std::string& dir)
{
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(dir, error); !error && it != fs::recursive_directory_iterator();
         it.increment(error)) {
        struct stat info {};
        ASSERT_EQ(lstat(it->path().c_str(), &info), 0) << it->path();
        if (S_ISDIR(info.st_mode)) {
            EXPECT_EQ(info.st_mode & S_IRWXU, static_cast<mode_t>(S_IRWXU)) << it->path();
            continue;
        }
        EXPECT_TRUE(S_ISREG(info.st_mode)) << it->path();
        EXPECT_EQ(info.st_nlink, 1u) << it->path();
        EXPECT_EQ(info.st_mode & (S_IRUSR | S_IWUSR), static_cast<mode_t>(S_IRUSR | S_IWUSR)) << it->path();
    }
    EXPECT_FALSE(error) << error.message();
}

// Our standard input as a pipe that stays open and brings nothing, until `bound` passes: then
// it ends (a reader sees the end of the file), so that a test that went wrong still ends.
class SilentStandardInput {
public:
    explicit SilentStandardInput(std::chrono::seconds bound)
    {
        int fds[2];
        EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
        saved = ::dup(STDIN_FILENO);
        ::dup2(fds[0], STDIN_FILENO);  // without close-on-exec: what a careless runner hands on
        ::close(fds[0]);
        writeEnd = fds[1];
        watchdog = std::thread([this, bound] {
            std::unique_lock<std::mutex> guard(lock);
            if (!done.wait_for(guard, bound, [this] { return finished; })) {
                silenceEnded = true;
                ::close(writeEnd);
                writeEnd = -1;
            }
        });
    }
    ~SilentStandardInput()
    {
        {
            std::lock_guard<std::mutex> guard(lock);
            finished = true;
        }
        done.notify_one();
        watchdog.join();
        if (writeEnd >= 0)
            ::close(writeEnd);
        ::dup2(saved, STDIN_FILENO);
        ::close(saved);
    }
    SilentStandardInput(const SilentStandardInput&) = delete;
    SilentStandardInput& operator=(const SilentStandardInput&) = delete;

    bool endedBySilence()
    {
        std::lock_guard<std::mutex> guard(lock);
        return silenceEnded;
    }

private:
    int saved = -1;
    int writeEnd = -1;
    std::mutex lock;
    std::condition_variable done;
    bool finished = false;
    bool silenceEnded = false;
    std::thread watchdog;
};

// Everything below `root` except the job's own directory.
std::map<std::string, std::string> besidesJob(const std::string& root, const std::string& jobDir)
{
    std::map<std::string, std::string> tree = snapshotTree(root);
    const std::string job = fs::relative(jobDir, root).string() + "/";
    std::erase_if(tree, [&](const auto& entry) { return entry.first.rfind(job, 0) == 0; });
    return tree;
}

struct HostileCase {
    const char* name;
    const char* format;
    const char* sourceName;
    bool tarEntries;    // hard links, a pipe and a device: tar only
    unsigned exitCode;  // what the extractor reports for the refused entries
};

void PrintTo(const HostileCase& row, std::ostream* os) { *os << row.name; }

class HostileArchive : public UnpackTest, public testing::WithParamInterface<HostileCase> {};

TEST_P(HostileArchive, StaysInsideAndLeavesAPlainTree)
{
    const HostileCase& c = GetParam();
    const std::string outsideDir = outside.substr(0, outside.size() - 1);
    makePicture(root + "real.png", 20, 30);
    std::vector<std::string> entries = {
        "file:real.png=" + root + "real.png",
        "text:../escape.txt=escaped",
        "text:" + outside + "abs.txt=absolute",
        "text:sub/../../esc2.txt=dot dot",
        "symlink:outlink=" + outsideDir,
        "text:outlink/through.txt=written through a link",
        "symlink:page.png=" + outside + "secret.png",
    };
    if (c.tarEntries) {
        entries.insert(entries.end(),
                       {
                           "hardlink:hard.png=" + outside + "secret.png", "hardlink:hard2.png=../../outside/secret.png",
                           "hardlink:inner.png=real.png", "fifo:pipe.png",
                           "chardev:zero.png=1,5",  // endless zeros for a reader that follows it
                       });
    }
    const std::string source = root + c.sourceName;
    makeArchive(c.format, source, entries);
    Job job = makeJob(Unpack, source);
    fs::create_directories(tmpRoot);
    const auto before = besidesJob(root, jobDir);

    unpackArchive(job);

    EXPECT_EQ(besidesJob(root, jobDir), before);
    expectPlainTree(jobDir);
    // The extractor refused entries, so the unpack failed: nothing of it is analysed.
    EXPECT_FALSE(record->contentChecked.load());
    EXPECT_TRUE(record->files.empty());
    const std::string failure = "Error unpacking " + source + ", exit code " + std::to_string(c.exitCode);
    ASSERT_TRUE(job.failure.has_value());
    EXPECT_EQ(job.failure->substr(0, job.failure->find('\n')), failure);
    EXPECT_TRUE(fs::exists(jobDir + "real.png"));

    const std::vector<std::string> lines = messages();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], failure);
    EXPECT_EQ(lines[1].rfind("Command = \"", 0), 0u) << lines[1];
    EXPECT_EQ(countLine(lines, "Archive content: " + std::to_string(0) + " files"), 0u);
}

INSTANTIATE_TEST_SUITE_P(All, HostileArchive,
                         testing::Values(HostileCase{"ZipBy7Zip", "zip", "evil.cbz", false, 2},
                                         HostileCase{"TarBy7Zip", "tar", "evil.cbt", true, 2},
                                         HostileCase{"XzTarByBsdtar", "tar.xz", "evil.cbt", true, 1}),
                         [](const auto& row) { return std::string(row.param.name); });

using HostileContent = UnpackTest;

TEST_F(HostileContent, PictureNamesAreNeverPatterns)
{
    // Each tricky name has a sibling that its pattern reading would pick instead.
    const std::vector<std::pair<std::string, int>> pages = {{"evil*.png", 21},   {"evilA.png", 22}, {"page.png", 24},
                                                            {"page[0].png", 23}, {"x%d.png", 25},   {"x0.png", 26}};
    std::vector<std::string> entries;
    for (const auto& [name, width] : pages) {
        const std::string made = root + "made/" + std::to_string(width) + ".png";
        makePicture(made, width, 10);
        entries.push_back("file:" + name + "=" + made);
    }
    const std::string source = root + "names.cbz";
    makeArchive("zip", source, entries);
    Job job = makeJob(Unpack, source);

    unpackArchive(job);

    // Bytewise order: '%' < '*' < 'A' < '[' ...
    expectAnalysis({{"evil*.png", 21, 10},
                    {"evilA.png", 22, 10},
                    {"page.png", 24, 10},
                    {"page[0].png", 23, 10},
                    {"x%d.png", 25, 10},
                    {"x0.png", 26, 10}},
                   6, "21px (1), 22px (1)", 21);
    // The working names the queries used are gone again.
    EXPECT_EQ(snapshotTree(jobDir).size(), pages.size());
}

TEST_F(HostileContent, VectorFormatsNamedLikePicturesAreNotRead)
{
    const std::string secret = outside + "secret.png";
    const std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\""
                            " width=\"300\" height=\"200\"><image xlink:href=\"" +
        secret + "\" width=\"300\" height=\"200\"/></svg>\n";
    const std::string mvg = "push graphic-context\nviewbox 0 0 310 210\nimage over 0,0 0,0 '" + secret +
        "'\npop graphic-context\n";
    const std::string source = root + "vector.cbz";
    makeArchive("zip", source, {"text:cover.png=" + svg, "text:page.png=" + mvg});
    Job job = makeJob(Unpack, source);

    unpackArchive(job);

    expectAnalysis({{"cover.png", -1, -1}, {"page.png", -1, -1}}, 0, "?", 0);
    EXPECT_EQ(messages().back(), "No pictures in " + source);
    EXPECT_EQ(job.failure, "No pictures in " + source);
}

TEST_F(HostileContent, PasswordProtectedZipFailsAtOnce)
{
    makePicture(root + "pages/001.png", 30, 40);
    const std::string source = root + "secret.cbz";
    ASSERT_EQ(runTool({"7z", "a", "-tzip", "-pSECRET", source, root + "pages/001.png"}), 0);

    Job job = makeJob(Unpack, source);
    std::atomic<bool> abort{false};
    bool waitedForInput = false;
    {
        // A tool that asks for the password reads the input it was handed; were it ours, this
        // silence would keep it waiting until the bound ends the silence.
        SilentStandardInput input(std::chrono::seconds(60));
        job.runJob(&abort, Priority::Normal);
        waitedForInput = input.endedBySilence();
    }
    EXPECT_FALSE(waitedForInput) << "7-Zip waited for a password on standard input";

    const std::vector<std::string> lines = messages();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Error unpacking " + source + ", exit code 255");
    EXPECT_EQ(lines[1],
              "Command = \"" + testsupport::testContext().options().sevenZipPath + "\" x -spd \"" + source +
                  "\" -y -aou -o\"" + jobDir + "\" ");
    // 7-Zip's own words follow: it asked for the password and met the end of its input.
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 2, lines.end()), std::vector<std::string>{"Break signaled"});
    EXPECT_FALSE(record->contentChecked.load());
    EXPECT_EQ(record->status.load(), SourceFile::Failed);
    EXPECT_EQ(record->failureReason(), "Error unpacking " + source + ", exit code 255\nBreak signaled");
}

TEST_F(HostileContent, ArchiveNameWithAStarUnpacksOnlyItself)
{
    makePicture(root + "a/one.png", 30, 40);
    makePicture(root + "b/other.png", 50, 40);
    ASSERT_EQ(runTool({"7z", "a", "-tzip", root + "src/a*b.cbz", root + "a/one.png"}), 0);
    ASSERT_EQ(runTool({"7z", "a", "-tzip", root + "src/axb.cbz", root + "b/other.png"}), 0);
    Job job = makeJob(Unpack, root + "src/a*b.cbz");

    unpackArchive(job);

    expectAnalysis({{"one.png", 30, 40}}, 1, "30px", 30);
}

TEST_F(HostileContent, TreeIsMadePlainWithoutTouchingTheOutside)
{
    const std::string dir = root + "tree/";
    makePicture(dir + "page.png", 20, 20);
    writeFile(dir + "locked/inside.txt", "text");
    writeFile(dir + "unreadable.txt", "text");
    ASSERT_EQ(chmod((dir + "unreadable.txt").c_str(), 0), 0);
    ASSERT_EQ(chmod((dir + "locked").c_str(), 0), 0);
    fs::create_symlink(outside + "secret.png", dir + "link.png");
    fs::create_directory_symlink(outside, dir + "linkdir");
    ASSERT_EQ(mkfifo((dir + "pipe.png").c_str(), 0600), 0);
    fs::create_hard_link(outside + "sentinel.txt", dir + "shared.txt");
    {
        const std::string socketPath = dir + "socket";
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        ASSERT_GE(fd, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        ASSERT_LT(socketPath.size(), sizeof address.sun_path);
        socketPath.copy(address.sun_path, socketPath.size());
        EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        close(fd);
    }

    const PlainTreeResult result = makeTreePlain(dir);

    EXPECT_TRUE(result.plain) << result.failedPath;
    expectPlainTree(dir);
    EXPECT_EQ(snapshotTree(dir),
              (std::map<std::string, std::string>{{"locked/", ""},
                                                  {"locked/inside.txt", "text"},
                                                  {"page.png", readFile(dir + "page.png")},
                                                  {"shared.txt", "keep me"},
                                                  {"unreadable.txt", "text"}}));
    // The outside file is alone again: a later change to the copy cannot reach it.
    EXPECT_EQ(fs::hard_link_count(outside + "sentinel.txt"), 1u);
    EXPECT_TRUE(makeTreePlain(root + "missing/").plain);
}

}  // namespace
