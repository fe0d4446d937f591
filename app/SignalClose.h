#pragma once

#include <QObject>

#include "support/SignalPipe.h"

class QSocketNotifier;
class QWidget;

// SIGTERM and SIGINT close `window` the normal way (settings written, worker stopped).
// The handler only writes a byte to a pipe; the UI thread reads it and calls close().
class SignalClose : public QObject {
    Q_OBJECT
public:
    explicit SignalClose(QWidget* window);
    SignalClose(const SignalClose&) = delete;
    SignalClose& operator=(const SignalClose&) = delete;

private:
    void received();

    QWidget* window;
    SignalPipe stopPipe;
    QSocketNotifier* notifier = nullptr;
};
