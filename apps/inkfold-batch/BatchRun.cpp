// SPDX-License-Identifier: GPL-3.0-or-later
#include "apps/inkfold-batch/BatchRun.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <optional>

#include "apps/inkfold-batch/NameList.h"
#include "apps/inkfold-batch/Signals.h"
#include "apps/inkfold-batch/Terminal.h"
#include "apps/inkfold-batch/Texts.h"
#include "list/ListProgress.h"
#include "list/SourceList.h"
#include "log/Log.h"
#include "support/WorkerEvents.h"
#include "worker/ThreadWorker.h"

namespace {

// The worker wakes the wait whenever a status or a count changes; this only bounds a wait
// that some change did not announce. The progress line is written only when its text changes.
constexpr std::chrono::milliseconds safetyTick{1000};
// While stopping, how often a second signal is looked for.
constexpr std::chrono::milliseconds tick{50};
// While files are added, the line is drawn at most this often: a folder may hold many thousands.
constexpr std::chrono::milliseconds addingRedraw{100};

// Waits for a signal or the worker's next event, whichever comes first.
int waitForEvent(WorkerEvents& events, StopSignals& signals, std::chrono::milliseconds timeout)
{
    const int signo = signals.wait(timeout, events.readFd());
    // Cleared before the caller looks at the records: a change after this wakes the next wait.
    events.drain();
    return signo;
}

CLog& log() { return *CSingleton<CLog>::Instance(); }

const char* signalName(int signo) { return signo == SIGTERM ? "SIGTERM" : "SIGINT"; }

bool isActive(int32_t status)
{
    return status == SourceFile::Unpacking || status == SourceFile::RenderingPdf || status == SourceFile::Converting ||
        status == SourceFile::Packing;
}

}  // namespace

std::string progressText(BatchRun::Phase phase, const ListProgress& progress, std::chrono::seconds elapsed)
{
    const std::optional<std::chrono::seconds> left = progress.timeLeft(elapsed);
    return batchtexts::progress(batchtexts::phaseName(static_cast<int>(phase)), progress.done, progress.books,
                                progress.failed, progress.pagesDone, progress.pages, clockText(elapsed),
                                left ? std::optional<std::string>(clockText(*left)) : std::nullopt);
}

std::string tableField(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\\': out += "\\\\"; break;
        default: out += c; break;
        }
    }
    return out;
}

std::string outputCell(const SourceFile& record)
{
    return record.status.load() == SourceFile::Done && !record.outputPath.empty() ? record.outputPath : "-";
}

bool writeTable(const SourceList& list, std::FILE* out)
{
    // The list's columns, with the archive's path after the status, so that a script can find
    // each row's output.
    const auto row = [](const auto& cell, const std::string& output) {
        std::string text;
        for (int column = 0; column < ColumnCount; ++column) {
            text += column == 0 ? "" : "\t";
            text += cell(column);
            if (column == ColumnStatus)
                text += "\t" + output;
        }
        return text + '\n';
    };
    std::string text = row(
        [](int column) { return std::string(listColumns[static_cast<std::size_t>(column)].caption); },
        batchtexts::outputColumnCaption);
    for (const SourceFile* record : list.sourceFileRows)
        text += row([record](int column) { return tableField(cellText(*record, column)); },
                    tableField(outputCell(*record)));
    // A full disk or a reader gone away must not pass for a whole table.
    const bool written = std::fwrite(text.data(), 1, text.size(), out) == text.size();
    return std::fflush(out) == 0 && written && std::ferror(out) == 0;
}

BatchRun::BatchRun(SourceList& list_, ThreadWorker& worker_, StopSignals& signals_, Terminal& terminal_)
    : list(list_), worker(worker_), control(list_, worker_), signals(signals_), terminal(terminal_)
{
}

bool BatchRun::noteSignal(int signo)
{
    if (signo == 0)
        return false;
    stopSignal = signo;
    log().Print("%s", batchtexts::interrupted(signalName(signo)).c_str());
    return true;
}

void BatchRun::showProgress(Phase phase)
{
    const Clock::time_point now = Clock::now();
    const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(control.elapsed(now));
    if (!terminal.showsProgress()) {
        if (progressInterval.count() == 0 || now < nextReport)
            return;
        // Steps of the interval from the start, so that a late wake-up does not shift the next ones.
        while (nextReport <= now)
            nextReport += progressInterval;
        log().Print("%s", progressText(phase, listProgress(list), elapsed).c_str());
        return;
    }
    if (phase == Phase::Adding && now - lastDrawn < addingRedraw)
        return;
    lastDrawn = now;
    std::string text = progressText(phase, listProgress(list), elapsed);
    const std::vector<SourceFile*>& rows = list.sourceFileRows;
    const auto active = std::find_if(rows.begin(), rows.end(),
                                     [](const SourceFile* r) { return isActive(r->status.load()); });
    if (active != rows.end())
        text += batchtexts::bookAtWork(fileNamePart((*active)->path), statusText(**active));
    terminal.setProgress(text);
}

std::chrono::milliseconds BatchRun::untilNextReport(std::chrono::milliseconds longest) const
{
    if (terminal.showsProgress() || progressInterval.count() == 0)
        return longest;
    const auto due = std::chrono::duration_cast<std::chrono::milliseconds>(nextReport - Clock::now()) +
        std::chrono::milliseconds(1);
    return std::clamp(due, std::chrono::milliseconds(1), longest);
}

bool BatchRun::waitForWorker(Phase phase)
{
    while (!control.idle()) {
        if (noteSignal(waitForEvent(worker.runContext().events(), signals, untilNextReport(safetyTick))))
            return false;
        control.tick();
        showProgress(phase);
    }
    return true;
}

int BatchRun::stopWorker()
{
    // As the window's close: the running pictures finish within the grace period and the queue
    // is dropped. Each book so ended is marked and named in the log, so that its row says how far
    // it got ("Stopped at 34/60") as the window's does, where "Idle" would pass for untouched.
    int again = 0;
    control.shutdown(true, [this, &again] {
        if (again == 0) {
            again = signals.wait(std::chrono::milliseconds(0));
            if (again != 0)
                // The user does not want to wait for the running tools.
                log().Print("%s", batchtexts::interruptedAgain(signalName(again)).c_str());
            else
                showProgress(Phase::Stopping);
        }
        return again != 0;
    });
    return again;
}

bool BatchRun::addNamesFrom(int fd, char separator)
{
    NameList names(fd, separator);
    bool allAdded = true;
    std::string name;
    for (;;) {
        switch (names.next(name)) {
        case NameList::Next::Name:
            if (noteSignal(signals.wait(std::chrono::milliseconds(0))))
                return allAdded;
            allAdded = list.addDroppedPath(absoluteInputPath(name)) && allAdded;
            break;
        case NameList::Next::Wait:
            if (noteSignal(signals.wait(safetyTick, names.fd())))
                return allAdded;
            break;
        case NameList::Next::End: return allAdded;
        case NameList::Next::Error:
            log().Print("%s", batchtexts::cannotReadNames(std::strerror(errno)).c_str());
            return false;
        }
    }
}

int BatchRun::execute(const std::vector<std::string>& inputs, std::FILE* table, int namesFd, char separator)
{
    const Clock::time_point started = Clock::now();
    nextReport = started + progressInterval;
    lastDrawn = started - addingRedraw;
    // Each book is converted as soon as it is analysed, while later ones are still added: the
    // temporary root never has to hold more than the few books in work.
    control.convertAsAdded(started);
    // The line follows the rows as a folder's files come in.
    const std::function<void()> rowsChanged = list.rowsChanged;
    list.rowsChanged = [this, rowsChanged] {
        if (rowsChanged)
            rowsChanged();
        showProgress(Phase::Adding);
    };
    // A file that was named but refused was not converted either: the run cannot end with 0.
    bool allAdded = true;
    for (const std::string& input : inputs) {
        if (noteSignal(signals.wait(std::chrono::milliseconds(0))))
            break;
        if (input == "-")
            allAdded = addNamesFrom(namesFd, separator) && allAdded;
        else
            allAdded = list.addDroppedPath(absoluteInputPath(input)) && allAdded;
        if (stopSignal != 0)
            break;
    }
    list.rowsChanged = rowsChanged;

    if (stopSignal == 0 && !list.sourceFileRows.empty())
        waitForWorker(Phase::Converting);
    if (stopSignal != 0) {
        if (const int again = stopWorker(); again != 0) {
            terminal.setProgress("");
            return 128 + again;
        }
    }

    // The log and the erased line written before the table: they may share a screen or a pipe.
    terminal.setProgress("");
    terminal.flush();
    if (!writeTable(list, table)) {
        const int error = errno;
        // Through the terminal's writer, so the message comes after every log line queued before it.
        const std::string message = batchtexts::cannotWriteTable(std::strerror(error));
        terminal.logLine(message.c_str());
        if (stopSignal == 0)
            return 1;
    }

    if (stopSignal != 0)
        return 128 + stopSignal;
    const bool allDone = allAdded && !list.sourceFileRows.empty() &&
        std::all_of(list.sourceFileRows.begin(), list.sourceFileRows.end(),
                    [](const SourceFile* r) { return r->status.load() == SourceFile::Done; });
    return allDone ? 0 : 1;
}
