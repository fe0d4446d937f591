// SPDX-License-Identifier: GPL-3.0-or-later
#include "TestSupport.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <utility>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include <gtest/gtest.h>

#include "log/Log.h"

// Starts outside programs, builds input files for tests and keeps scoped guards whose destructors
// undo what their constructors set up: a directory, a log callback, an environment variable, a
// polling thread. Pictures come from convert through runTool, while the EXIF and PDF builders put
// their bytes together in memory. Log lines may arrive while a test reads them, so one mutex
// covers the captured list; the disk watcher hands its results over in atomics.
extern char** environ;

namespace testsupport {

namespace fs = std::filesystem;

TempDir::TempDir(const std::string& prefix)
{
    std::string pattern = testing::TempDir();
    if (pattern.empty() || pattern.back() != '/')
        pattern += '/';
    pattern += prefix + "-XXXXXX";
    // mkdtemp writes the chosen name over the six X's in the string's own buffer, so `pattern`
    // then names the real directory. On failure `dir` stays empty, which is how the destructor
    // knows there is nothing to remove.
    if (::mkdtemp(pattern.data()) != nullptr)
        dir = pattern;
    else
        ADD_FAILURE() << "mkdtemp failed for " << pattern;
}

TempDir::~TempDir()
{
    if (dir.empty())
        return;
    std::error_code error;
    // Tests make directories unwritable now and then; give the owner back its rights first,
    // each directory before it is entered. Links are left alone: they may lead outside.
    fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, error);
    // The iterator opens a directory only when it is incremented past it, so rights given in the
    // loop body come in time for the descent.
    for (auto it = fs::recursive_directory_iterator(dir, error); !error && it != fs::recursive_directory_iterator();
         it.increment(error))
        if (it->is_directory(error) && !it->is_symlink(error))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, error);
    fs::remove_all(dir, error);
}

LogCapture::LogCapture(LineFeed feed)
{
    // The callback holds a bare `this`, so it must be taken out before the members go, which the
    // destructor does. A line shorter than the stamp is kept whole.
    CSingleton<CLog>::Instance()->SetCallback([this, feed](const char* line) {
        std::string text(line);
        // The stamp "YYYY-MM-DD HH:MM:SS.mmm " is 24 characters.
        if (text.size() >= 24)
            text.erase(0, 24);
        if (feed == LineFeed::Strip && !text.empty() && text.back() == '\n')
            text.pop_back();
        std::lock_guard<std::mutex> guard(lock);
        captured.push_back(text);
    });
}

LogCapture::~LogCapture() { CSingleton<CLog>::Instance()->SetCallback({}); }

std::vector<std::string> withoutEncoderRoad(std::vector<std::string> lines)
{
    std::erase_if(lines, [](const std::string& line) { return line.rfind("Pages are converted by ", 0) == 0; });
    return lines;
}

std::vector<std::string> LogCapture::lines() const
{
    std::lock_guard<std::mutex> guard(lock);
    return captured;
}

std::vector<std::string> LogCapture::take()
{
    std::lock_guard<std::mutex> guard(lock);
    std::vector<std::string> out;
    out.swap(captured);
    return out;
}

int runTool(const std::vector<std::string>& args, std::string* output)
{
    std::vector<char*> argv;
    for (const auto& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    int pipeFds[2] = {-1, -1};
    // Close-on-exec keeps the pipe's own descriptors out of started programs; the dup2 action
    // below gives the child a copy at 1 without that flag. A stray write end elsewhere would hold
    // back the end of file.
    if (output != nullptr && ::pipe2(pipeFds, O_CLOEXEC) != 0)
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
    // The parent's write end has to be closed first, or read would never report the end of file.
    // The output is drained before waitpid, since a child that fills the pipe would block and
    // never exit.
    if (output != nullptr) {
        ::close(pipeFds[1]);
        output->clear();
        if (started == 0) {
            char buffer[4096];
            ssize_t got;
            while ((got = ::read(pipeFds[0], buffer, sizeof buffer)) > 0)
                output->append(buffer, static_cast<std::size_t>(got));
        }
        ::close(pipeFds[0]);
    }
    if (started != 0)
        return -1;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string quoted(const std::string& text)
{
    std::string out = "'";
    for (char c : text) {
        // A quote cannot be escaped inside single quotes, so the word is closed, an escaped quote
        // added and the word opened again: it's becomes 'it'\''s'.
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

void sh(const std::string& command) { ASSERT_EQ(std::system((command + " >/dev/null 2>&1").c_str()), 0) << command; }

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

bool writeFile(const std::string& path, const std::string& content)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    return static_cast<bool>(out);
}

void makePicture(const std::string& path, int width, int height, const std::string& fill)
{
    std::error_code error;
    fs::create_directories(fs::path(path).parent_path(), error);
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    ASSERT_EQ(runTool({"convert", "-size", size, fill, path}), 0) << path;
}

void addExifOrientation(const std::string& path, int orientation)
{
    const std::string jpeg = readFile(path);
    std::string tiff = std::string("II*\0", 4) + std::string("\x08\0\0\0", 4) + std::string("\x01\0", 2) +
        std::string("\x12\x01\x03\0\x01\0\0\0", 8) + static_cast<char>(orientation) + std::string("\0\0\0", 3) +
        std::string("\0\0\0\0", 4);
    const std::string app1 = std::string("Exif\0\0", 6) + tiff;
    // The length field counts its own two bytes: 26 bytes of `tiff` and the 6 in front make 32, so
    // 34 is written, high byte first.
    const std::size_t length = app1.size() + 2;
    const std::string segment = std::string("\xFF\xE1", 2) + static_cast<char>(length >> 8) +
        static_cast<char>(length & 0xFF) + app1;
    // The segment goes right behind the two-byte start marker. A file with fewer than two bytes,
    // such as a missing one read as empty, makes substr throw.
    writeFile(path, jpeg.substr(0, 2) + segment + jpeg.substr(2));
}

std::string pdfOfPages(const std::vector<std::string>& pages, const std::string& treeKeys)
{
    std::vector<std::string> objects{"<< /Type /Catalog /Pages 2 0 R >>"};
    std::string kids;
    // Object 1 is the catalog and object 2 the page tree, so pages start at 3: two pages give "3 0
    // R 4 0 R".
    for (std::size_t i = 0; i < pages.size(); ++i)
        kids += (i ? " " : "") + std::to_string(3 + i) + " 0 R";
    objects.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages.size()) + " " + treeKeys +
                      " >>");
    for (const std::string& keys : pages)
        objects.push_back("<< /Type /Page /Parent 2 0 R " + keys + " >>");

    std::string pdf = "%PDF-1.4\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        offsets.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const std::size_t xref = pdf.size();
    pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (const std::size_t offset : offsets) {
        char entry[32];
        // A cross-reference entry must be exactly 20 bytes long, which is why a space stands
        // before the line feed.
        std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", offset);
        pdf += entry;
    }
    pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
        std::to_string(xref) + "\n%%EOF\n";
    return pdf;
}

ScopedEnvironment::ScopedEnvironment(const char* name, const char* value) : variable(name)
{
    // The value is copied because a later setenv may invalidate getenv's pointer; `wasSet` tells
    // an unset variable from an empty one.
    if (const char* old = std::getenv(name)) {
        wasSet = true;
        before = old;
    }
    if (value != nullptr)
        ::setenv(name, value, 1);
    else
        ::unsetenv(name);
}

ScopedEnvironment::~ScopedEnvironment()
{
    if (wasSet)
        ::setenv(variable.c_str(), before.c_str(), 1);
    else
        ::unsetenv(variable.c_str());
}

PeakDiskUse::PeakDiskUse(std::string root_) : root(std::move(root_))
{
    watcher = std::thread([this] {
        while (!ending.load()) {
            std::map<std::pair<dev_t, ino_t>, uint64_t> files;
            std::error_code error;
            for (std::filesystem::recursive_directory_iterator it(root, error), end; !error && it != end;
                 it.increment(error)) {
                struct stat info {};
                if (::lstat(it->path().c_str(), &info) == 0 && S_ISREG(info.st_mode))
                    files[{info.st_dev, info.st_ino}] = static_cast<uint64_t>(info.st_size);
            }
            uint64_t bytes = 0;
            for (const auto& [identity, size] : files)
                bytes += size;
            if (bytes > most.load())
                most.store(bytes);
            count.fetch_add(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
}

PeakDiskUse::~PeakDiskUse()
{
    // The flag lets the loop finish its current look and end. Without the join, destroying the
    // running thread object would terminate the program.
    ending.store(true);
    watcher.join();
}

}  // namespace testsupport
