// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// A desktop notification (freedesktop Notifications on the session bus), sent without waiting
// for an answer. Nothing happens where no session bus or notification service runs.
void sendDesktopNotice(const QString& summary, const QString& body);
