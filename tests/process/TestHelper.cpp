// SPDX-License-Identifier: GPL-3.0-or-later
// A small program the process tests start: it does what its first argument asks.
//   exit N           ends with exit code N
//   signal N         ends by signal N
//   print N          writes N bytes to standard output
//   stderr N TEXT    writes N bytes to standard error, then TEXT to standard output
//   out TEXT [N]     writes TEXT to standard output, ends with N (0)
//   stdin            0 when standard input is at its end at once, 1 when it has data, 2 on error
//   nice             ends with 20 + its nice value
//   env NAME VALUE   0 when NAME is set exactly once, to VALUE
//   fds              ends with the number of open descriptors besides 0, 1 and 2
//   pgrp             0 when it leads its own process group
//   args FILE ...    writes the remaining arguments to FILE, each ended by a zero byte
//   sleep MS         sleeps MS milliseconds, then ends with 0
//   spin             uses the CPU until something ends it
//   alloc MB         allocates and touches MB megabytes; aborts when the allocation fails
//   hang [FILE]      ignores SIGTERM, starts a child in its group that does the same, writes
//                    that child's pid to FILE, and sleeps a minute: only SIGKILL ends them
// Called under the name "7z" it stands in for a 7-Zip that never ends: the command named by
// INKFOLD_TEST_7Z_HANGS ("x" when unset) hangs as above, after "a" has begun its archive (the
// first argument that is no option) and with its own pid and its child's written to the file
// INKFOLD_TEST_7Z_PIDS names; any other command runs the real 7-Zip INKFOLD_TEST_REAL_7Z names,
// or ends with 0 when it names none.
// Called the way Inkfold calls ImageMagick 6's identify ("-ping -format F PATH"), it stands
// in for it: the first line of PATH is the exit code, the rest is what it prints. A first
// line "name" prints the PATH it was given instead; "kill" prints the rest and then is
// killed by a signal.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include <dirent.h>
#include <sys/resource.h>
#include <unistd.h>

extern char** environ;

namespace {

void writeAll(int fd, const std::string& text)
{
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t got = ::write(fd, text.data() + done, text.size() - done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            std::exit(90);
        done += static_cast<std::size_t>(got);
    }
}

int fakeIdentify(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::string code;
    std::getline(in, code);
    if (code == "name") {
        writeAll(1, path);
        return 0;
    }
    std::string rest((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    writeAll(1, rest);
    if (code == "kill")
        std::raise(SIGKILL);
    return std::atoi(code.c_str());
}

int countDescriptors()
{
    DIR* dir = ::opendir("/proc/self/fd");
    if (dir == nullptr)
        return 99;
    int count = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const int fd = std::atoi(entry->d_name);
        if (entry->d_name[0] != '.' && fd > 2 && fd != ::dirfd(dir))
            ++count;
    }
    ::closedir(dir);
    return count;
}

}  // namespace

int hang(const char* pidFile, bool withOwnPid = false)
{
    std::signal(SIGTERM, SIG_IGN);
    const pid_t child = ::fork();
    if (child == 0) {
        ::sleep(60);
        ::_exit(0);
    }
    if (pidFile != nullptr) {
        // Written whole under another name first: a reader never sees half of it.
        const std::string partial = std::string(pidFile) + ".new";
        {
            std::ofstream out(partial);
            if (withOwnPid)
                out << ::getpid() << "\n";
            out << child << "\n";
        }
        std::rename(partial.c_str(), pidFile);
    }
    ::sleep(60);
    return 0;
}

int fakeSevenZip(int argc, char** argv)
{
    const char* hangs = std::getenv("INKFOLD_TEST_7Z_HANGS");
    const std::string command = argv[1];
    if (command == (hangs != nullptr ? hangs : "x")) {
        if (command == "a") {
            for (int i = 2; i < argc; ++i) {
                if (argv[i][0] != '-') {
                    std::ofstream(argv[i], std::ios::binary) << "PK\x03\x04 begun";
                    break;
                }
            }
        }
        return hang(std::getenv("INKFOLD_TEST_7Z_PIDS"), true);
    }
    const char* real = std::getenv("INKFOLD_TEST_REAL_7Z");
    if (real == nullptr)
        return 0;
    argv[0] = const_cast<char*>(real);
    ::execv(real, argv);
    return 127;
}

int main(int argc, char** argv)
{
    if (argc < 2)
        return 64;
    const std::string mode = argv[1];
    auto number = [&](int index) { return index < argc ? std::atol(argv[index]) : 0L; };
    const std::string self = argv[0];
    if (self.size() >= 3 && self.compare(self.size() - 3, 3, "/7z") == 0)
        return fakeSevenZip(argc, argv);
    if (mode == "sleep") {
        ::usleep(static_cast<useconds_t>(number(2)) * 1000U);
        return 0;
    }
    if (mode == "hang")
        return hang(argc > 2 ? argv[2] : nullptr);
    if (mode == "spin") {
        volatile unsigned long n = 0;
        for (;;) {
            const unsigned long next = n + 1;
            n = next;
        }
    }
    if (mode == "alloc") {
        const std::size_t size = static_cast<std::size_t>(number(2)) << 20;
        auto* block = static_cast<char*>(std::malloc(size));
        if (block == nullptr)
            std::abort();
        for (std::size_t at = 0; at < size; at += 4096)
            block[at] = 1;
        std::free(block);
        return 0;
    }

    if (mode == "-ping")
        return fakeIdentify(argv[argc - 1]);
    if (mode == "exit")
        return static_cast<int>(number(2));
    if (mode == "signal") {
        std::signal(static_cast<int>(number(2)), SIG_DFL);
        std::raise(static_cast<int>(number(2)));
        return 91;
    }
    if (mode == "print") {
        writeAll(1, std::string(static_cast<std::size_t>(number(2)), 'x'));
        return 0;
    }
    if (mode == "stderr" && argc > 3) {
        writeAll(2, std::string(static_cast<std::size_t>(number(2)), 'e'));
        writeAll(1, argv[3]);
        return 0;
    }
    if (mode == "out" && argc > 2) {
        writeAll(1, argv[2]);
        return static_cast<int>(number(3));
    }
    if (mode == "stdin") {
        char c;
        ssize_t got = ::read(0, &c, 1);
        return got == 0 ? 0 : got > 0 ? 1 : 2;
    }
    if (mode == "nice") {
        errno = 0;
        const int value = ::getpriority(PRIO_PROCESS, 0);
        return errno != 0 ? 92 : 20 + value;
    }
    if (mode == "env" && argc > 3) {
        const std::string prefix = std::string(argv[2]) + "=";
        int seen = 0;
        bool same = false;
        for (char** entry = environ; *entry != nullptr; ++entry) {
            if (std::strncmp(*entry, prefix.c_str(), prefix.size()) == 0) {
                ++seen;
                same = std::string(*entry + prefix.size()) == argv[3];
            }
        }
        return seen == 1 && same ? 0 : 1;
    }
    if (mode == "fds")
        return countDescriptors();
    if (mode == "pgrp")
        return ::getpgrp() == ::getpid() ? 0 : 1;
    if (mode == "args" && argc > 2) {
        std::ofstream out(argv[2], std::ios::binary);
        for (int i = 3; i < argc; ++i)
            out << argv[i] << '\0';
        return out ? 0 : 93;
    }
    return 64;
}
