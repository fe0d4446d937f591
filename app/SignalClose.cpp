#include "app/SignalClose.h"

#include <QSocketNotifier>
#include <QWidget>

SignalClose::SignalClose(QWidget* target) : window(target)
{
    if (!stopPipe.installed())
        return;
    notifier = new QSocketNotifier(stopPipe.readFd(), QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, &SignalClose::received);
}

void SignalClose::received()
{
    while (stopPipe.take() != 0) {
    }
    window->close();
}
