// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Standard error of inkfold-batch: the log's lines as they are printed and, on a terminal, one
// progress line redrawn in place below them. A terminal that cannot take control codes (TERM=dumb),
// or a user who asked for none (NO_COLOR), gets the plain lines that a file gets.
// Text is queued under the lock and written by one writer thread outside it, so a reader that
// stops reading stalls only that thread, never a thread that prints.

#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>

class Terminal {
public:
    // Progress is drawn only when `fd` is a terminal that takes control codes.
    explicit Terminal(int fd);
    // Writes what is still queued before it returns.
    ~Terminal();
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    bool showsProgress() const { return interactive; }

    // A finished log line (line feed included); callable from any thread.
    void logLine(const char* line);
    // Replaces the progress line; an empty text erases it.
    void setProgress(const std::string& text);
    // Returns once everything queued so far is written: what the caller writes next by another
    // way (the table on standard output, which may share the screen or a pipe) comes after it.
    void flush();

private:
    void queue(std::string bytes);  // called with `lock` held
    void writeQueued(const std::stop_token& stop);
    void writeAll(const std::string& bytes) const;
    std::string fitted(const std::string& text) const;

    int fd;
    bool interactive;
    std::mutex lock;
    std::condition_variable_any queued;
    std::condition_variable written;
    bool writing = false;  // the writer holds bytes taken from `pending`
    std::string pending;   // bytes not yet handed to the writer, in the order they were queued
    std::string progress;  // as drawn once the queue is written; empty when nothing is drawn
    std::jthread writer;   // last: started when everything it uses exists
};
