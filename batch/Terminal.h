#pragma once
// Standard error of inkfold-batch: the log's lines as they are printed and, on a terminal, one
// progress line redrawn in place below them.

#include <mutex>
#include <string>

class Terminal {
public:
    // Progress is drawn only when `fd` is a terminal.
    explicit Terminal(int fd);
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    bool showsProgress() const { return interactive; }

    // A finished log line (line feed included); callable from any thread.
    void logLine(const char* line);
    // Replaces the progress line; an empty text erases it.
    void setProgress(const std::string& text);

private:
    void writeAll(const std::string& bytes) const;
    std::string fitted(const std::string& text) const;

    int fd;
    bool interactive;
    std::mutex lock;
    std::string progress;  // as drawn now; empty when nothing is drawn
};
