// SPDX-License-Identifier: GPL-3.0-or-later
#include "BatchSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

namespace batchtest {

// Makes pictures, archives and settings for the inkfold-batch tests, runs the program and collects
// what it wrote. The process classes share start(), which forks the child into a process group of
// its own; they differ in where its output goes: files, a terminal, or one stream for both
// outputs. Waiting stores the result, so a second wait returns it at once and the destructor kills
// just a child that was not collected. The remaining helpers take output apart or look at
// processes, directories and pictures.
void makePicture(const std::string& path, int width, int height)
{
    testsupport::makePicture(path, width, height, "gradient:steelblue-khaki");
}

// Renders one picture and copies it for the other pages, so the cost hardly grows with the count:
// 3 gives page000.png to page002.png. A count of 0 still gives one page.
void makeComic(const std::string& archive, int count, int width, int height, const std::string& type,
               const std::map<std::string, std::string>& extraFiles)
{
    const std::string work = archive + ".pages/";
    makePicture(work + "page000.png", width, height);
    for (int i = 1; i < count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "page%03d.png", i);
        fs::copy_file(work + "page000.png", work + name);
    }
    // The names must be plain file names, as no folder is made for them.
    for (const auto& [name, content] : extraFiles)
        std::ofstream(work + name) << content;
    fs::create_directories(fs::path(archive).parent_path());
    // The change of directory keeps the folder's path out of the entry names, and it means that
    // `archive` must be an absolute path. With -mx0 the pages are stored uncompressed.
    sh("cd " + quoted(work) + " && 7z a -t" + type + " -mx0 " + quoted(archive) + " .");
    fs::remove_all(work);
}

void writeSettings(const std::string& path, const std::string& tmp, const std::string& out,
                   const std::vector<std::string>& extra)
{
    std::ofstream file(path);
    file << "[Directories]\nTmpDirectoryType=1\nCustomTmpDirectory=" << tmp
         << "\nOutDirectoryType=1\nCustomOutDirectory=" << out << "\n";
    // These lines still belong to [Directories] until one of them opens another section.
    for (const std::string& line : extra)
        file << line << "\n";
}

using testsupport::readFile;

BatchProcess::BatchProcess(const std::vector<std::string>& args, const std::string& workDir,
                           const std::string& outputDir)
{
    outPath = outputDir + "batch.stdout";
    errPath = outputDir + "batch.stderr";
    // The work is done in a method because the ASSERT macros return from the function they stand
    // in, which a constructor does not allow.
    start(args, workDir, -1);
}

// A descriptor passed in stays the caller's to close; those opened here are closed here. When
// `streamFd` is given it becomes standard output and no output path is needed.
void BatchProcess::start(const std::vector<std::string>& args, const std::string& workDir, int errFd, int streamFd)
{
    if (outPath.empty() && streamFd < 0) {
        ADD_FAILURE() << "no output directory";
        return;
    }
    // Everything the child needs is prepared before fork: after it, only async-signal-safe calls.
    std::vector<std::string> words{INKFOLD_BATCH};
    words.insert(words.end(), args.begin(), args.end());
    // The pointers lead into `words`, which must not change from here until execv; the null at the
    // end marks the end of the list for it.
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    const int outFd = streamFd >= 0 ? streamFd
                                    : ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int stderrFd = errFd >= 0 ? errFd : ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    // Standard input ends at once, so the program cannot hang waiting for the test's input. The
    // copies dup2 makes lose the close-on-exec flag, so the child keeps 0, 1 and 2 while the
    // descriptors opened here close at execv.
    const int nullFd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(outFd, 0);
    ASSERT_GE(stderrFd, 0);
    ASSERT_GE(nullFd, 0);

    child = ::fork();
    if (child == 0) {
        ::setpgid(0, 0);
        // Status 126 tells a missing working directory from 127, a program that could not be
        // started. _exit leaves out the exit handlers and stream buffers copied from the test.
        if (::chdir(workDir.c_str()) != 0)
            ::_exit(126);
        ::dup2(nullFd, 0);
        ::dup2(outFd, 1);
        ::dup2(stderrFd, 2);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    if (child > 0)
        ::setpgid(child, child);  // no race with the first signal the test sends
    if (streamFd < 0)
        ::close(outFd);
    if (errFd < 0)
        ::close(stderrFd);
    ::close(nullFd);
    // Checked last, so that a failed fork leaves no descriptor open.
    ASSERT_GT(child, 0);
}

BatchProcess::~BatchProcess()
{
    // Once a result is stored the child has been collected and its number may belong to another
    // process, so no signal may go there. The negative number reaches the tools the child started
    // as well.
    if (child > 0 && !result) {
        ::kill(-child, SIGKILL);
        ::waitpid(child, nullptr, 0);
    }
}

void BatchProcess::signalGroup(int signo) const
{
    // Without this check 0 would signal the test's own group, and -1 would turn into process 1.
    if (child > 0)
        ::kill(-child, signo);
}

RunResult BatchProcess::wait(std::chrono::seconds limit)
{
    if (result)
        return *result;
    RunResult run;
    const auto end = std::chrono::steady_clock::now() + limit;
    int status = 0;
    // Looks every 10 ms instead of blocking in waitpid, so that the limit can be kept.
    while (child > 0) {
        const pid_t done = ::waitpid(child, &status, WNOHANG);
        if (done == child)
            break;
        if (std::chrono::steady_clock::now() > end) {
            ADD_FAILURE() << "inkfold-batch did not end in time";
            ::kill(-child, SIGKILL);
            ::waitpid(child, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    run.exited = WIFEXITED(status);
    // A child ended by a signal, such as the SIGKILL after a timeout, has no exit status: it gives
    // `exited` false and -1.
    run.exitStatus = run.exited ? WEXITSTATUS(status) : -1;
    // The files are read after the child has ended, when it can add nothing more.
    run.out = readFile(outPath);
    run.err = readFile(errPath);
    result = run;
    return run;
}

TerminalBatchProcess::TerminalBatchProcess(const std::vector<std::string>& args, const std::string& workDir,
                                           const std::string& outputDir, unsigned short columns)
{
    outPath = outputDir + "batch.stdout";
    startOnTerminal(args, workDir, columns);
}

void TerminalBatchProcess::startOnTerminal(const std::vector<std::string>& args, const std::string& workDir,
                                           unsigned short columns)
{
    // O_NOCTTY keeps the new terminal from becoming the controlling terminal of the test.
    master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    const char* slaveName = ::ptsname(master);
    ASSERT_NE(slaveName, nullptr);
    const int slave = ::open(slaveName, O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(slave, 0);
    // Raw: the bytes arrive as written, without "\n" turned into "\r\n".
    termios mode{};
    ::tcgetattr(slave, &mode);
    ::cfmakeraw(&mode);
    ::tcsetattr(slave, TCSANOW, &mode);
    // The size is set before the child starts, so the program finds the wanted width at its first
    // look.
    winsize size{};
    size.ws_col = columns;
    size.ws_row = 24;
    ::ioctl(slave, TIOCSWINSZ, &size);
    ::fcntl(master, F_SETFL, O_NONBLOCK);
    // Only standard error goes to the terminal; standard output still goes to the file at
    // `outPath`.
    start(args, workDir, slave);
    ::close(slave);
}

TerminalBatchProcess::~TerminalBatchProcess()
{
    if (master >= 0)
        ::close(master);
}

RunResult TerminalBatchProcess::waitAndDrain(std::string& terminalOutput)
{
    // A repeated call leaves `terminalOutput` as it is, since the text was handed out the first
    // time.
    if (result)
        return *result;
    RunResult run = drainUntilEnd(master, terminalOutput);
    run.out = readFile(outPath);
    result = run;
    return run;
}

RunResult BatchProcess::drainUntilEnd(int fd, std::string& text)
{
    // Read while the child runs: a full terminal buffer would stop it.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(300);
    // Without a running child there is nothing to wait for, and a single pass over the descriptor
    // is enough.
    bool ended = child <= 0;
    int status = 0;
    while (fd >= 0) {
        pollfd entry{fd, POLLIN, 0};
        ::poll(&entry, 1, 50);
        char buffer[4096];
        ssize_t n = 0;
        // The descriptor does not block, so this takes what is there and stops with an error or
        // end of file. The 50 ms poll above then lets a silent child be checked too.
        while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
            text.append(buffer, static_cast<std::size_t>(n));
        if (ended)
            break;
        if (::waitpid(child, &status, WNOHANG) == child) {
            // The loop does not stop here: one more pass collects what the child wrote between the
            // last read and its end.
            ended = true;
        } else if (std::chrono::steady_clock::now() > end) {
            ADD_FAILURE() << "inkfold-batch did not end in time";
            ::kill(-child, SIGKILL);
            ::waitpid(child, &status, 0);
            ended = true;
        }
    }
    RunResult run;
    run.exited = WIFEXITED(status);
    run.exitStatus = run.exited ? WEXITSTATUS(status) : -1;
    return run;
}

SharedStreamBatchProcess::SharedStreamBatchProcess(const std::vector<std::string>& args, const std::string& workDir,
                                                   Stream stream, unsigned short columns)
{
    open(args, workDir, stream, columns);
}

void SharedStreamBatchProcess::open(const std::vector<std::string>& args, const std::string& workDir, Stream stream,
                                    unsigned short columns)
{
    int writer = -1;
    // A pipe has no width, so `columns` matters just for the terminal.
    if (stream == Stream::Pipe) {
        int ends[2];
        ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
        reader = ends[0];
        writer = ends[1];
    } else {
        reader = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(reader, 0);
        ASSERT_EQ(::grantpt(reader), 0);
        ASSERT_EQ(::unlockpt(reader), 0);
        const char* slaveName = ::ptsname(reader);
        ASSERT_NE(slaveName, nullptr);
        writer = ::open(slaveName, O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(writer, 0);
        // Raw: the bytes arrive as written, without "\n" turned into "\r\n".
        termios mode{};
        ::tcgetattr(writer, &mode);
        ::cfmakeraw(&mode);
        ::tcsetattr(writer, TCSANOW, &mode);
        winsize size{};
        size.ws_col = columns;
        size.ws_row = 24;
        ::ioctl(writer, TIOCSWINSZ, &size);
    }
    ::fcntl(reader, F_SETFL, O_NONBLOCK);
    // Both outputs share one descriptor, so the text arrives in the order in which the program
    // wrote it.
    start(args, workDir, writer, writer);
    ::close(writer);
}

SharedStreamBatchProcess::~SharedStreamBatchProcess()
{
    if (reader >= 0)
        ::close(reader);
}

RunResult SharedStreamBatchProcess::waitAndRead(std::string& streamOutput)
{
    if (result)
        return *result;
    RunResult run = drainUntilEnd(reader, streamOutput);
    result = run;
    return run;
}

RunResult runBatch(const std::vector<std::string>& args, const std::string& workDir)
{
    // Declared before the process, so it is destroyed after it; wait() has read both files into
    // the result by then.
    TempDir output;
    BatchProcess process(args, workDir, output.folder());
    return process.wait();
}

// A closing newline adds no empty line, but an empty line inside is kept: "a\n\nb\n" gives "a", ""
// and "b". Empty text gives no lines.
std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

namespace {

    bool isStamp(const std::string& line)
    {
        // "2019-11-20 23:53:43.041 "
        static const char shape[] = "dddd-dd-dd dd:dd:dd.ddd ";
        // The shape has 24 characters with its closing space, so a line of exactly that length is
        // a stamp with an empty message.
        if (line.size() < 24)
            return false;
        for (std::size_t i = 0; i < 24; ++i) {
            // The cast is needed because isdigit is undefined for negative values, which a char
            // above 127 may have.
            const bool digit = std::isdigit(static_cast<unsigned char>(line[i])) != 0;
            if (shape[i] == 'd' ? !digit : line[i] != shape[i])
                return false;
        }
        return true;
    }

}  // namespace

std::vector<std::string> logMessages(const std::string& text)
{
    std::vector<std::string> out;
    // A line without a stamp is kept and marked, so that a comparison with the expected messages
    // fails visibly. The second line of a message with a newline in it shows up this way.
    for (const std::string& line : lines(text))
        out.push_back(isStamp(line) ? line.substr(24) : "UNSTAMPED: " + line);
    return out;
}

// Unlike lines(), a separator at the end adds an empty field: "a\t" gives "a" and "", and an empty
// line gives one empty field.
std::vector<std::string> fields(const std::string& line)
{
    std::vector<std::string> out;
    std::size_t start = 0;
    while (true) {
        const std::size_t tab = line.find('\t', start);
        out.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        if (tab == std::string::npos)
            return out;
        start = tab + 1;
    }
}

// Orphaned descendants now pass to this process instead of init, so childrenOfThisProcess() also
// finds tools that outlived inkfold-batch.
void becomeSubreaper() { ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0), 0); }

std::vector<std::string> childrenOfThisProcess()
{
    std::vector<std::string> out;
    const pid_t self = ::getpid();
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename();
        // Processes are the entries of /proc whose names are all digits. A child that has ended
        // stays among them until it is waited for.
        if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        const std::string stat = readFile("/proc/" + name + "/stat");
        // "pid (comm) state ppid ...": comm may hold spaces and parentheses.
        const std::size_t open = stat.find('(');
        // The last parenthesis closes the name: "42 (a) b) S 7" gives the name "a) b", the state S
        // and the parent 7.
        const std::size_t close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos)
            continue;
        std::istringstream rest(stat.substr(close + 1));
        std::string state;
        long parent = 0;
        rest >> state >> parent;
        if (parent == self)
            out.push_back(name + " " + stat.substr(open + 1, close - open - 1));
    }
    return out;
}

std::vector<std::string> treeOf(const std::string& dir)
{
    std::vector<std::string> out;
    std::error_code error;
    // With the error code a missing or unreadable directory ends the walk instead of throwing, and
    // what was found so far is returned.
    for (auto it = fs::recursive_directory_iterator(dir, error); !error && it != fs::recursive_directory_iterator();
         it.increment(error))
        out.push_back(it->path().lexically_relative(dir).string());
    // Directory order is unspecified; sorted lists can be compared.
    std::sort(out.begin(), out.end());
    return out;
}

std::string onPath(const std::string& name)
{
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path != nullptr ? path : "");
    // The first match wins, as in a shell, but an empty part of PATH is skipped and does not mean
    // the current directory.
    for (std::string dir; std::getline(dirs, dir, ':');)
        if (!dir.empty() && ::access((dir + "/" + name).c_str(), X_OK) == 0)
            return dir + "/" + name;
    return {};
}

int pictureWidth(const std::string& path)
{
    std::FILE* pipe = ::popen(("identify -format %w " + quoted(path) + " 2>/dev/null").c_str(), "r");
    if (pipe == nullptr)
        return -1;
    int width = -1;
    // No number, because the tool is absent or the file is no picture, gives -1.
    if (std::fscanf(pipe, "%d", &width) != 1)
        width = -1;
    ::pclose(pipe);
    return width;
}

std::string runDirectoryIn(const std::string& root)
{
    std::vector<std::string> found;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(root, error))
        if (entry.path().filename().string().rfind("inkfold-", 0) == 0)
            found.push_back(entry.path().string());
    // Two run directories give the same empty answer as none, so a test notices one left over.
    return found.size() == 1 ? found.front() : std::string();
}

std::string runDirectoryNamedIn(const std::string& text, const std::string& root)
{
    const std::string prefix = root + "/inkfold-";
    const std::size_t at = text.find(prefix);
    // The name ends six characters after the prefix: for the root "/t", "made /t/inkfold-Ab12Cd
    // now" has the prefix at 5 and gives 11 + 6 characters, "/t/inkfold-Ab12Cd". The root must
    // come without a closing slash.
    if (at == std::string::npos || text.size() < at + prefix.size() + 6)
        return {};
    return text.substr(at, prefix.size() + 6);
}

ShellRun runShell(const std::string& script)
{
    TempDir caught;
    const std::string out = caught.file("out");
    const std::string err = caught.file("err");
    ShellRun run;
    // The braces make the redirections cover the whole script and not just its last command. The
    // script must not end with a semicolon, since one is added.
    run.status = testsupport::runTool({"sh", "-c", "{ " + script + "; } >" + quoted(out) + " 2>" + quoted(err)});
    run.out = testsupport::readFile(out);
    run.err = testsupport::readFile(err);
    return run;
}

}  // namespace batchtest
