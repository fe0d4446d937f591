// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QGuiApplication>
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
