// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Running the real inkfold-batch as a child process, in a private directory with its own
// settings file, and reading what it printed.

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "TestSupport.h"

namespace batchtest {

using testsupport::quoted;
using testsupport::sh;
using testsupport::TempDir;

// A PNG of the given size, made by ImageMagick.
void makePicture(const std::string& path, int width, int height);
// A ZIP archive (or, with type "7z", a 7z archive) holding `count` pages of one picture, and
// the extra files given by name and content.
void makeComic(const std::string& archive, int count, int width, int height, const std::string& type = "zip",
               const std::map<std::string, std::string>& extraFiles = {});

// Writes an INI file with [Directories] pointing at `tmp` and `out`, plus `extra` lines
// ("[Section]" or "Key=Value") appended as they stand.
void writeSettings(const std::string& path, const std::string& tmp, const std::string& out,
                   const std::vector<std::string>& extra = {});

struct RunResult {
    bool exited = false;  // false: ended by a signal
    int exitStatus = -1;
    std::string out;
    std::string err;
};

// A started inkfold-batch. Its standard output and error go to files (or standard error to a
// terminal, see startOnTerminal); it leads a process group of its own, as a shell job does.
class BatchProcess {
public:
    BatchProcess(const std::vector<std::string>& args, const std::string& workDir, const std::string& outputDir);
    virtual ~BatchProcess();
    BatchProcess(const BatchProcess&) = delete;
    BatchProcess& operator=(const BatchProcess&) = delete;

    pid_t pid() const { return child; }
    // Signals the whole process group, as a Ctrl-C on the terminal does.
    void signalGroup(int signo) const;
    // Waits for the end; a run that takes longer than `limit` is killed and fails the test.
    RunResult wait(std::chrono::seconds limit = std::chrono::seconds(300));

protected:
    BatchProcess() = default;
    // `outFd`, when given, takes standard output instead of the file.
    void start(const std::vector<std::string>& args, const std::string& workDir, int errFd, int outFd = -1);
    // Reads `fd` (non-blocking) into `text` until the child has ended.
    RunResult drainUntilEnd(int fd, std::string& text);

    pid_t child = -1;
    std::string outPath;
    std::string errPath;
    std::optional<RunResult> result;
};

// inkfold-batch with standard error on a pseudo-terminal of `columns` columns; terminalOutput()
// is everything the terminal received, once the run has ended.
class TerminalBatchProcess : public BatchProcess {
public:
    TerminalBatchProcess(const std::vector<std::string>& args, const std::string& workDir, const std::string& outputDir,
                         unsigned short columns);
    ~TerminalBatchProcess();
    RunResult waitAndDrain(std::string& terminalOutput);

private:
    void startOnTerminal(const std::vector<std::string>& args, const std::string& workDir, unsigned short columns);

    int master = -1;
};

// inkfold-batch with standard output and standard error on one stream, as on a shell's screen or
// in `inkfold-batch ... 2>&1 | cat`: a pseudo-terminal of `columns` columns, or a pipe.
// waitAndRead() returns everything that came through the stream, once the run has ended.
class SharedStreamBatchProcess : public BatchProcess {
public:
    enum class Stream { Terminal, Pipe };
    SharedStreamBatchProcess(const std::vector<std::string>& args, const std::string& workDir, Stream stream,
                             unsigned short columns = 200);
    ~SharedStreamBatchProcess();
    RunResult waitAndRead(std::string& streamOutput);

private:
    void open(const std::vector<std::string>& args, const std::string& workDir, Stream stream, unsigned short columns);

    int reader = -1;
};

RunResult runBatch(const std::vector<std::string>& args, const std::string& workDir);

struct ShellRun {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs a shell script with its standard output and error caught in files.
ShellRun runShell(const std::string& script);

// The lines of a text, without their line feeds.
std::vector<std::string> lines(const std::string& text);
// The messages of stamped log lines ("YYYY-MM-DD HH:MM:SS.mmm message"); a line without a
// valid stamp is kept whole behind "UNSTAMPED: ".
std::vector<std::string> logMessages(const std::string& text);
// A table line split at its tabs.
std::vector<std::string> fields(const std::string& line);

// Processes whose parent is this process (this process is made a subreaper, so orphans of
// a child come back here), as "pid comm".
std::vector<std::string> childrenOfThisProcess();
void becomeSubreaper();

// The one directory an inkfold-batch run made for itself in the temporary root `root`
// ("<root>/inkfold-XXXXXX"), found on disk, or "" when there is none (or more than one).
std::string runDirectoryIn(const std::string& root);
// The same directory as a log names it ("<root>/inkfold-XXXXXX"), or "".
std::string runDirectoryNamedIn(const std::string& text, const std::string& root);

// Names of the entries below a directory (recursively, relative, sorted).
std::vector<std::string> treeOf(const std::string& dir);
// The first executable `name` on PATH, or "".
std::string onPath(const std::string& name);
// The width of a picture, by identify.
int pictureWidth(const std::string& path);

}  // namespace batchtest
