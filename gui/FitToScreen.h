// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QEvent>
#include <QGuiApplication>
#include <QObject>
#include <QRect>
#include <QScreen>
#include <QWidget>

#include <algorithm>

// Keeps a window inside the screen it opens on, whatever the desktop's font and scale make of
// its size: larger than the screen's free area it is made to fit, then moved fully onto it.
inline void fitToScreen(QWidget* window)
{
    const QScreen* screen = window->screen() != nullptr ? window->screen() : QGuiApplication::primaryScreen();
    if (screen == nullptr)
        return;
    const QRect room = screen->availableGeometry();
    // The frame's title bar and borders take their share of the room too.
    const QSize frame = window->frameGeometry().size() - window->geometry().size();
    const QSize most(std::max(1, room.width() - frame.width()), std::max(1, room.height() - frame.height()));
    if (window->width() > most.width() || window->height() > most.height())
        window->resize(std::min(window->width(), most.width()), std::min(window->height(), most.height()));
    QRect placed = window->frameGeometry();
    if (placed.right() > room.right())
        placed.moveRight(room.right());
    if (placed.bottom() > room.bottom())
        placed.moveBottom(room.bottom());
    if (placed.left() < room.left())
        placed.moveLeft(room.left());
    if (placed.top() < room.top())
        placed.moveTop(room.top());
    if (placed.topLeft() != window->frameGeometry().topLeft())
        window->move(placed.topLeft());
}

// The window manager frames a window only after it is shown: until then frameGeometry() is the
// bare window, and a window fitted to the screen then is too large by its title bar. Fits the
// window again once, when the first move or resize after showing brings the frame along.
class FitWhenFramed : public QObject {
public:
    explicit FitWhenFramed(QWidget* window) : QObject(window), shown(window) { window->installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == shown && (event->type() == QEvent::Move || event->type() == QEvent::Resize) &&
            shown->isVisible() && shown->frameGeometry() != shown->geometry()) {
            shown->removeEventFilter(this);
            if (!shown->isMaximized() && !shown->isFullScreen())
                fitToScreen(shown);
            deleteLater();
        }
        return false;
    }

private:
    QWidget* shown;
};

// fitToScreen now, and again once the frame is known (nothing more where there is no frame).
inline void fitToScreenFramed(QWidget* window)
{
    fitToScreen(window);
    if (window->frameGeometry() == window->geometry())
        new FitWhenFramed(window);
}
