#include "support/TemporaryPath.h"

#include <fcntl.h>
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
    }
    return *this;
}

TemporaryPath TemporaryPath::makeDirectory(const std::string& prefix)
{
    std::string pattern = prefix + "XXXXXX";
    // mkdtemp writes the six characters into `pattern` itself, so afterwards it holds the real
    // name.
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

bool TemporaryPath::commitAs(const std::string& target)
{
    if (owned.empty() || std::rename(owned.c_str(), target.c_str()) != 0)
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
    removePath(owned);
    owned.clear();
}
