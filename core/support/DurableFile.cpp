// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/DurableFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "support/TemporaryPath.h"
#include "support/UniqueFd.h"

namespace {

bool writeAll(int fd, const std::string& data)
{
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

int syncOpen(int fd)
{
    int result;
    do {
        result = ::fsync(fd);
    } while (result != 0 && errno == EINTR);
    return result == 0 ? 0 : errno;
}

}  // namespace

int syncFile(const std::string& path)
{
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd)
        return errno;
    return syncOpen(fd.get());
}

int syncDirectory(const std::string& dir)
{
    UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd)
        return errno;
    const int error = syncOpen(fd.get());
    return error == EINVAL ? 0 : error;
}

std::string directoryOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

int replaceFileDurably(const std::string& path, const std::string& data, std::optional<mode_t> mode)
{
    UniqueFd fd;
    TemporaryPath fresh;
    for (int attempt = 0; attempt < 100 && !fresh; ++attempt) {
        fresh = TemporaryPath::makeFile(path + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(attempt),
                                        &fd, 0666);
        if (!fresh && errno != EEXIST)
            return errno;
    }
    if (!fresh)
        return EEXIST;
    if (mode && ::fchmod(fd.get(), *mode) != 0)
        return errno;
    if (!writeAll(fd.get(), data))
        return errno != 0 ? errno : EIO;
    if (const int error = syncOpen(fd.get()); error != 0)
        return error;
    if (!fd.close())
        return errno;
    if (!fresh.commitAs(path))
        return errno;
    return syncDirectory(directoryOf(path));
}
