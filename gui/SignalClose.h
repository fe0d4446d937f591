// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>

#include <functional>

#include "support/SignalPipe.h"

class QSocketNotifier;

// SIGTERM and SIGINT run `closeWindow` on the UI thread, which closes the main window the normal
// way (settings written, worker stopped) without asking anything: the session is ending.
// The handler only writes a byte to a pipe; the UI thread reads it.
class SignalClose : public QObject {
    Q_OBJECT
public:
    explicit SignalClose(std::function<void()> closeWindow);
    SignalClose(const SignalClose&) = delete;
    SignalClose& operator=(const SignalClose&) = delete;

private:
    void received();

    std::function<void()> closeWindow;
    SignalPipe stopPipe;
    QSocketNotifier* notifier = nullptr;
};
