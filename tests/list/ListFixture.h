#pragma once
// Helpers for the list tests: a private directory, fixtures made with the real tools, the
// log lines printed while a test runs, and waiting for the worker.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "log/Log.h"

namespace listtest {

inline std::string quoted(const std::string& text)
{
    std::string out = "'";
    for (char c : text) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

inline void sh(const std::string& command)
{
    ASSERT_EQ(std::system((command + " >/dev/null 2>&1").c_str()), 0) << command;
}

// A directory of its own for every test, removed with everything in it at the end.
class TempDir {
public:
    TempDir()
    {
        std::string pattern = testing::TempDir() + "inkfold-list-XXXXXX";
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        if (::mkdtemp(buffer.data()) != nullptr)
            path = std::string(buffer.data()) + "/";
    }
    ~TempDir()
    {
        std::error_code ignored;
        std::filesystem::permissions(path, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
        std::filesystem::remove_all(path, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    std::string path;  // ends with '/'
};

// A PNG of the given size, made by ImageMagick.
inline void makePicture(const std::string& path, int width, int height)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    sh("convert -size " + std::to_string(width) + "x" + std::to_string(height) + " xc:steelblue " + quoted(path));
}

// A stored ZIP archive holding `count` pictures of the given size.
inline void makeComic(const std::string& archive, int count, int width = 60, int height = 80)
{
    const std::string work = archive + ".pages/";
    for (int i = 0; i < count; ++i)
        makePicture(work + "page" + std::to_string(i) + ".png", width, height);
    std::filesystem::create_directories(std::filesystem::path(archive).parent_path());
    sh("cd " + quoted(work) + " && 7z a -tzip -mx0 " + quoted(archive) + " .");
    std::filesystem::remove_all(work);
}

// Collects every log line printed while it lives, without the 24-character stamp and line feed.
class LogCapture {
public:
    LogCapture()
    {
        CSingleton<CLog>::Instance()->SetCallback([this](const char* line) {
            std::string text(line);
            if (text.size() >= 24)
                text.erase(0, 24);
            if (!text.empty() && text.back() == '\n')
                text.pop_back();
            std::lock_guard<std::mutex> guard(lock);
            lines.push_back(text);
        });
    }
    ~LogCapture() { CSingleton<CLog>::Instance()->SetCallback({}); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<std::string> take()
    {
        std::lock_guard<std::mutex> guard(lock);
        std::vector<std::string> out;
        out.swap(lines);
        return out;
    }

private:
    std::mutex lock;
    std::vector<std::string> lines;
};

inline bool waitUntil(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(120))
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

}  // namespace listtest
