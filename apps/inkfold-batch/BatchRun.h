// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One run of inkfold-batch over a started worker and its list: add the inputs, each converted
// as soon as it is analysed with the default percentage for its width, and report.

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "list/CommandLine.h"
#include "list/RunControl.h"

struct ListProgress;

class SourceList;
struct SourceFile;
class StopSignals;
class Terminal;
class ThreadWorker;

class BatchRun {
public:
    BatchRun(SourceList& list, ThreadWorker& worker, StopSignals& signals, Terminal& terminal);

    // Returns the exit status: 0 every row Done, 1 otherwise (or no row at all, or the table
    // could not be written), 128 + the signal's number when SIGINT or SIGTERM stopped the run.
    // The table goes to `table`, except after a second signal. An input "-" stands for the
    // names read from `namesFd`, each ending at `separator`.
    int execute(const std::vector<std::string>& inputs, std::FILE* table, int namesFd = 0, char separator = '\n');

    // Off a terminal, how often a plain progress line is logged; 0: never. Default 30 s.
    void setProgressInterval(std::chrono::seconds interval) { progressInterval = interval; }

    enum class Phase { Adding, Converting, Stopping };

private:
    using Clock = std::chrono::steady_clock;

    // Ticks until the worker is idle; false when a stop signal came first.
    bool waitForWorker(Phase phase);
    // Stops the worker through the run control's end of the work; the number of a second signal that cut
    // the wait short (the run then ends at once, without the table), or 0.
    int stopWorker();
    bool noteSignal(int signo);
    // Adds every name of the list; false when one was refused or the list could not be read.
    // Returns early when a stop signal came.
    bool addNamesFrom(int fd, char separator);
    void showProgress(Phase phase);
    // How long the next wait may be, so that a due progress line is not late.
    std::chrono::milliseconds untilNextReport(std::chrono::milliseconds longest) const;

    SourceList& list;
    ThreadWorker& worker;
    RunControl control;
    StopSignals& signals;
    Terminal& terminal;
    int stopSignal = 0;
    std::chrono::seconds progressInterval{30};
    Clock::time_point nextReport;
    Clock::time_point lastDrawn;
};

// The progress line without the book at work: "Converting: 3/12 books done, 1 failed, 40/310
// pages, 1:02 elapsed, 3:10 left" ("time left unknown" before any work is done).
std::string progressText(BatchRun::Phase phase, const ListProgress& progress, std::chrono::seconds elapsed);

// A table field with tab, line feed, carriage return and backslash written as \t \n \r \\,
// so that a file name can never break the one-row-per-file layout.
std::string tableField(const std::string& text);

// The archive a row ended in, or "-".
std::string outputCell(const SourceFile& record);

// The header line of the column captions and one line per row, tab-separated. False when the
// table could not be written whole.
bool writeTable(const SourceList& list, std::FILE* out);
