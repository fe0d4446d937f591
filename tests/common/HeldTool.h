// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

namespace testsupport {

// In front of a real tool: every start takes the next number (with one tool process at a time,
// that of its page), and a start the test has not let through yet waits, for ten minutes at
// most, before it runs the real tool. A run is so held at a known point while the test looks,
// however fast or slow the machine is; a stop ends a held start as it ends the tool.
class HeldTool {
public:
    HeldTool(const std::string& folder, const std::string& realTool) : gate(folder)
    {
        std::filesystem::create_directories(gate);
        letThrough(0);
        const auto quoted = [](const std::string& text) {
            std::string out = "'";
            for (const char c : text)
                out += c == '\'' ? std::string("'\\''") : std::string(1, c);
            return out + "'";
        };
        std::ofstream(program()) << "#!/bin/sh\n"
                                 << "gate=" << quoted(gate) << "\n"
                                 << "n=0\n"
                                    "while ! mkdir \"$gate/start-$n\" 2>/dev/null; do n=$((n + 1)); done\n"
                                    "waited=0\n"
                                    "while [ \"$n\" -ge \"$(cat \"$gate/open\")\" ] && [ $waited -lt 6000 ]; do\n"
                                    "    sleep 0.1\n"
                                    "    waited=$((waited + 1))\n"
                                    "done\n"
                                 << "exec " << quoted(realTool) << " \"$@\"\n";
        std::filesystem::permissions(program(), std::filesystem::perms::owner_all);
    }
    // Nothing waits on after the test.
    ~HeldTool() { letThrough(1 << 30); }
    HeldTool(const HeldTool&) = delete;
    HeldTool& operator=(const HeldTool&) = delete;

    // The path to give the run in place of the tool's.
    std::string program() const { return gate + "/tool"; }
    // The first `count` starts run (those already waiting among them go on).
    void letThrough(int count)
    {
        // Written whole and renamed into place: a start never reads half a number.
        std::ofstream(gate + "/open.new") << count;
        std::error_code ignored;
        std::filesystem::rename(gate + "/open.new", gate + "/open", ignored);
    }
    // The starts so far, the waiting ones included.
    int started() const
    {
        int count = 0;
        std::error_code error;
        for (std::filesystem::directory_iterator it(gate, error), end; !error && it != end; it.increment(error))
            if (it->path().filename().string().starts_with("start-"))
                ++count;
        return count;
    }

private:
    std::string gate;
};

}  // namespace testsupport
