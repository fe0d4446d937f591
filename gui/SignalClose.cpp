// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/SignalClose.h"

#include <QSocketNotifier>

#include <utility>

SignalClose::SignalClose(std::function<void()> close) : closeWindow(std::move(close))
{
    if (!stopPipe.installed())
        return;
    notifier = new QSocketNotifier(stopPipe.readFd(), QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, &SignalClose::received);
}

void SignalClose::received()
{
    while (stopPipe.take() != 0) {}
    closeWindow();
}
