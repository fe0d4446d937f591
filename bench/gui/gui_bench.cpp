// SPDX-License-Identifier: GPL-3.0-or-later
// The window's two busy paths, offscreen: one refresh tick over a long list, and a flood of
// log lines from another thread. Prints the figures; asserts nothing.

#include <QApplication>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <thread>
#include <vector>

#include "gui/FormMain.h"
#include "gui/LogUnit.h"
#include "log/Log.h"
#include "pipeline/Job.h"

namespace {

// Puts two loads on the real windows, using Qt's offscreen platform, and prints what they cost.
// The main window gets 10000 made-up records and 200 timed refresh ticks, and is destroyed before
// the log window is built. A second thread then prints 100000 lines while the UI thread runs its
// event loop, where a timer samples stalls, the queue and the lines shown.
long residentKiB()
{
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Takes a copy because it sorts. The list must not be empty; with an even count the upper of the
// two middle values is returned, index 90 for 180 ticks.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void refreshTick(TfrmMain& window)
{
    SourceList& list = window.sourceList();
    for (int i = 0; i < 10000; ++i) {
        SourceFile& r = list.sourceFiles.emplace_back();
        // The row list keeps the record's address, so sourceFiles must not move its elements as it
        // grows.
        list.sourceFileRows.push_back(&r);
        r.path = "/comics/series/Book " + std::to_string(i) + ".cbz";
        r.fileSize = 1000000U + static_cast<uint64_t>(i);
        r.status = i % 6;
        r.imageCount = 24;
        r.widthSummary = "1600px (20), 1200px (4)";
        r.dominantWidth = 1600;
        // Both flags are set on the even records, 5000 of them, which is the number the refill
        // figure names.
        r.contentChecked = i % 2 == 0;
        r.widthsChecked = i % 2 == 0;
        r.outputSize = 400000;
        r.outputSizeKnown = i % 3 == 0;
    }
    window.refreshListCount();
    window.show();
    QApplication::processEvents();
    auto* view = window.findChild<QTableView*>(QStringLiteral("lvInput"));
    std::vector<double> plain, fillIn;
    window.tmrRefreshStateViewTimer();  // warm-up: fonts and glyph caches
    view->viewport()->repaint();
    for (int i = 0; i < 200; ++i) {
        // Every tenth tick refills, giving 20 refills and 180 plain ticks. The flags are reset
        // before the timer starts, so that loop is not measured.
        const bool refill = i % 10 == 0;
        if (refill)
            for (SourceFile* r : list.sourceFileRows)
                r->defaultResizeApplied = false;  // this tick fills in the default of 5000 records
        QElapsedTimer t;
        t.start();
        window.tmrRefreshStateViewTimer();
        // repaint draws at once, where update would only queue the drawing and leave it out of the
        // measured time.
        view->viewport()->repaint();
        (refill ? fillIn : plain).push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
    }
    // Both ends count: first row 0 and last row 11 make 12.
    const int visible = view->rowAt(view->viewport()->height() - 1) - view->rowAt(0) + 1;
    std::printf("refresh tick, 10000 records, %d visible rows: median %.3f ms, max %.3f ms (%zu ticks)\n", visible,
                median(plain), *std::max_element(plain.begin(), plain.end()), plain.size());
    std::printf("refresh tick that fills in 5000 defaults: median %.3f ms, max %.3f ms (%zu ticks)\n", median(fillIn),
                *std::max_element(fillIn.begin(), fillIn.end()), fillIn.size());
}

void logFlood(TfrmLog& log)
{
    log.setMaxLines(1000);
    log.connectToLog();
    log.show();
    QApplication::processEvents();
    // Read after the window is shown, so that its own memory is not counted as growth from the
    // flood.
    const long before = residentKiB();

    std::atomic<bool> finished{false};
    double printMs = 0;
    std::thread worker([&] {
        QElapsedTimer t;
        t.start();
        for (int i = 0; i < 100000; ++i)
            CSingleton<CLog>::Instance()->Print("Error converting /tmp/inkfold/Book %d.cbz/page%03d.png", i, i % 1000);
        // A plain double is enough: it is written before the thread ends and read only after the
        // join.
        printMs = static_cast<double>(t.nsecsElapsed()) / 1e6;
        finished = true;
    });

    // A 10 ms heartbeat on the UI thread: the longest gap between two beats is the longest stall.
    QElapsedTimer beat;
    beat.start();
    qint64 last = 0, longest = 0;
    std::size_t longestQueue = 0;
    int maxShown = 0;
    QTimer heart;
    heart.setInterval(10);
    auto* edit = log.findChild<QPlainTextEdit*>(QStringLiteral("redMain"));
    QObject::connect(&heart, &QTimer::timeout, [&] {
        const qint64 now = beat.elapsed();
        longest = std::max(longest, now - last);
        last = now;
        {
            // The printing thread fills the same queue, so its size is read under the lock, which
            // is released before the editor is looked at.
            ScopedLock<Mutex> guard(log.mutex);
            longestQueue = std::max(longestQueue, log.pending.size());
        }
        maxShown = std::max(maxShown, edit->document()->blockCount() - 1);
    });
    heart.start();
    QElapsedTimer total;
    total.start();
    // Runs until the thread is done and for at least 1500 ms, so that lines still queued after a
    // quick flood can be shown. The 5 ms limit brings control back to this test.
    while (!finished || total.elapsed() < 1500)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    worker.join();
    std::printf("log flood, 100000 lines from another thread: printed in %.0f ms; longest UI stall %lld ms; "
                "queue at most %zu; shown lines at most %d; resident memory %+ld KiB\n",
                printMs, static_cast<long long>(longest), longestQueue, maxShown, residentKiB() - before);
    log.disconnectFromLog();
}

}  // namespace

int main(int argc, char* argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    QTemporaryDir dir;
    {
        TfrmMain window(portablePlaces(dir.path().toStdString() + "/"));
        refreshTick(window);
        window.close();
    }
    TfrmLog log;
    logFlood(log);
    return 0;
}
