// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/TemporaryPath.h"

#include <fcntl.h>
#include <unistd.h>
#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <utility>

#include "support/Utils.h"

TemporaryPath& TemporaryPath::operator=(TemporaryPath&& other) noexcept
{
    if (this != &other) {
        remove();
        owned = std::exchange(other.owned, std::string());
        base = other.base;
    }
    return *this;
}

TemporaryPath TemporaryPath::makeDirectory(const std::string& prefix)
{
    std::string pattern = prefix + "XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr)
        return {};
    return TemporaryPath(std::move(pattern));
}

TemporaryPath TemporaryPath::makeFile(const std::string& path, UniqueFd* opened, mode_t mode)
{
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode));
    if (!fd)
        return {};
    if (opened != nullptr)
        *opened = std::move(fd);
    return TemporaryPath(path);
}

TemporaryPath TemporaryPath::makeFileAt(int dirFd, const std::string& name, UniqueFd* opened, mode_t mode)
{
    UniqueFd fd(::openat(dirFd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode));
    if (!fd)
        return {};
    if (opened != nullptr)
        *opened = std::move(fd);
    return TemporaryPath(dirFd, name);
}

bool TemporaryPath::commitAs(const std::string& target)
{
    if (owned.empty() || ::renameat(base, owned.c_str(), base, target.c_str()) != 0)
        return false;
    owned.clear();
    return true;
}

std::string systemTemporaryDirectory()
{
    const char* base = std::getenv("TMPDIR");
    std::string dir = base != nullptr && base[0] == '/' ? base : "/tmp";
    if (dir.back() != '/')
        dir += '/';
    return dir;
}

void TemporaryPath::remove()
{
    if (owned.empty())
        return;
    if (base == AT_FDCWD)
        removePath(owned);
    else
        ::unlinkat(base, owned.c_str(), 0);
    owned.clear();
}
