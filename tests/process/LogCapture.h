#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "log/Log.h"

// Collects the log's lines, without their 24-character time stamp, while it lives.
class LogCapture {
public:
    LogCapture()
    {
        CSingleton<CLog>::Instance()->SetCallback([this](const char* line) {
            std::lock_guard<std::mutex> guard(lock);
            const std::string text(line);
            captured.push_back(text.size() > stampLength ? text.substr(stampLength) : text);
        });
    }
    ~LogCapture() { CSingleton<CLog>::Instance()->SetCallback({}); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<std::string> lines()
    {
        std::lock_guard<std::mutex> guard(lock);
        return captured;
    }

private:
    static constexpr std::size_t stampLength = 24;
    std::mutex lock;
    std::vector<std::string> captured;
};
