// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QColor>
#include <QWidget>

#include <deque>
#include <string>

#include "support/Mutex.h"

class QCheckBox;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QTimer;

// The log window: the log's sink. Lines arrive on any thread and only wait in `pending`;
// a 500 ms tick on the UI thread moves them into the view in one batch. One capacity
// bounds both the queue and the lines kept on screen.
class TfrmLog : public QWidget {
    Q_OBJECT
public:
    struct LogEntry {
        QColor color;
        std::string text;
    };

    explicit TfrmLog(QWidget* parent = nullptr);
    ~TfrmLog() override;
    TfrmLog(const TfrmLog&) = delete;
    TfrmLog& operator=(const TfrmLog&) = delete;

    // The sink: any thread. Queues the finished line under `mutex`.
    void OnLogLine(const char* line);
    // The caller holds `mutex`. Drops the single oldest entry when the queue passes the capacity.
    void AddEntry(const QColor& color, const std::string& text);

    // The capacity is read by the printing thread, so it is written under `mutex`.
    void setMaxLines(int lines);
    int getMaxLines();

    // Makes this window the log's sink; the destructor takes it back.
    void connectToLog();
    void disconnectFromLog();

    Mutex mutex;
    std::deque<LogEntry> pending;

public slots:
    void tmrUpdateTimer();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void btnClearClick();
    void miCopyClick();

    int maxLines = 1000;
    bool connected = false;
    // Read by the printing thread; fixed at construction so it never touches the palette.
    QColor windowTextColor;

    QPlainTextEdit* redMain = nullptr;
    QWidget* pnlBottom = nullptr;
    QPushButton* btnClear = nullptr;
    QCheckBox* chbAutoScroll = nullptr;
    QTimer* tmrUpdate = nullptr;
    QMenu* pmenuRichEdit = nullptr;
};
