// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Helpers for the list tests: a private directory, fixtures made with the real tools, the
// log lines printed while a test runs, and waiting for the worker.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "TestSupport.h"
#include "settings/Settings.h"

namespace listtest {

// The settings the tests' lists are made with (each test sets what it needs first).
inline Settings listSettings;

using testsupport::LogCapture;
using testsupport::quoted;
using testsupport::sh;
using testsupport::TempDir;

// A PNG of the given size, made by ImageMagick.
inline void makePicture(const std::string& path, int width, int height)
{
    testsupport::makePicture(path, width, height, "xc:steelblue");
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
