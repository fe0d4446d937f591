// SPDX-License-Identifier: GPL-3.0-or-later
#include "apps/inkfold-batch/Terminal.h"
#include "log/Log.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <future>
#include <string>
#include <thread>

namespace {

std::string readAll(int fd)
{
    std::string text;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0)
            return text;
        text.append(buffer, static_cast<std::size_t>(n));
    }
}

}  // namespace

// Standard error whose reader has stopped reading: the pipe fills, yet a thread printing to the
// log still returns, and every line comes out, in order, once the reader reads again.
TEST(TerminalTest, PrintingDoesNotWaitForAStalledReader)
{
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    constexpr int lines = 3000;  // about 300 KB: far more than a pipe holds
    auto terminal = std::make_unique<Terminal>(ends[1]);
    Terminal* sink = terminal.get();
    CSingleton<CLog>::Instance()->SetCallback([sink](const char* line) { sink->logLine(line); });
    auto printing = std::async(std::launch::async, [] {
        for (int i = 0; i < lines; ++i)
            CSingleton<CLog>::Instance()->Print("line %05d of a log that nobody reads yet ........................", i);
    });
    // A printer blocked on the full pipe never finishes; the bound only keeps such a fault from hanging the run.
    const bool returned = printing.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    CSingleton<CLog>::Instance()->SetCallback({});
    std::future<std::string> reader = std::async(std::launch::async, [&ends] { return readAll(ends[0]); });
    terminal.reset();  // writes what is still queued: nothing is lost on a normal end
    ::close(ends[1]);
    const std::string written = reader.get();
    ::close(ends[0]);
    ASSERT_TRUE(returned);

    std::string expected;
    for (int i = 0; i < lines; ++i) {
        char message[128];
        std::snprintf(message, sizeof message, "line %05d of a log that nobody reads yet ........................\n",
                      i);
        expected += message;
    }
    // Each line starts with its 24-byte stamp.
    std::string messages;
    for (std::size_t start = 0; start < written.size();) {
        const std::size_t end = written.find('\n', start);
        ASSERT_NE(end, std::string::npos);
        ASSERT_GT(end - start, 24u);
        messages += written.substr(start + 24, end + 1 - start - 24);
        start = end + 1;
    }
    EXPECT_EQ(messages, expected);
}
