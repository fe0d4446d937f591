// SPDX-License-Identifier: GPL-3.0-or-later
#include "apps/inkfold-batch/NameList.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

NameList::NameList(int fd, char separator_) : input(fd), separator(separator_) {}

bool NameList::takeName(std::string& name)
{
    for (;;) {
        const std::size_t end = buffer.find(separator, start);
        if (end == std::string::npos) {
            if (!ended || start >= buffer.size())
                return false;
            name = buffer.substr(start);
            start = buffer.size();
            return true;
        }
        name = buffer.substr(start, end - start);
        start = end + 1;
        if (!name.empty())
            return true;
    }
}

NameList::Next NameList::next(std::string& name)
{
    for (;;) {
        if (takeName(name))
            return Next::Name;
        if (ended)
            return Next::End;
        // What was taken goes, so that the buffer holds no more than one unfinished name.
        buffer.erase(0, start);
        start = 0;
        pollfd ready{input, POLLIN, 0};
        const int polled = ::poll(&ready, 1, 0);
        if (polled < 0 && errno != EINTR)
            return Next::Error;
        if (polled <= 0)
            return Next::Wait;
        char chunk[65536];
        const ssize_t got = ::read(input, chunk, sizeof chunk);
        if (got < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            return Next::Error;
        }
        if (got == 0)
            ended = true;
        else
            buffer.append(chunk, static_cast<std::size_t>(got));
    }
}
