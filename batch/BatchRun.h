// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One run of inkfold-batch over a started worker and its list: add the inputs, let the worker
// analyse them, fill in the default percentages, convert, and report.

#include <cstdio>
#include <string>
#include <vector>

#include "app/CommandLine.h"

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

private:
    enum class Phase { Analysing, Converting, Stopping };

    // Ticks until the worker is idle; false when a stop signal came first.
    bool waitForWorker(Phase phase);
    // Stops the worker through its one stop operation; the number of a second signal that cut
    // the wait short (the run then ends at once, without the table), or 0.
    int stopWorker();
    bool noteSignal(int signo);
    // Adds every name of the list; false when one was refused or the list could not be read.
    // Returns early when a stop signal came.
    bool addNamesFrom(int fd, char separator);
    void showProgress(Phase phase);

    SourceList& list;
    ThreadWorker& worker;
    StopSignals& signals;
    Terminal& terminal;
    int stopSignal = 0;
};

// A table field with tab, line feed, carriage return and backslash written as \t \n \r \\,
// so that a file name can never break the one-row-per-file layout.
std::string tableField(const std::string& text);

// The caption of the column after "Status": the path of the archive written, "-" for none.
inline constexpr const char* outputColumnCaption = "Output file";
// The archive a row ended in, or "-".
std::string outputCell(const SourceFile& record);

// The header line of the column captions and one line per row, tab-separated. False when the
// table could not be written whole.
bool writeTable(const SourceList& list, std::FILE* out);
