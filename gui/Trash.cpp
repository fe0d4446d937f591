// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/Trash.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

bool moveToDesktopTrash(const QString& path)
{
    // The home trash may be missing on a fresh account; Qt makes only its last level.
    const QString dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (!dataHome.isEmpty())
        QDir().mkpath(dataHome);

    QString inTrash;
    if (!QFile::moveToTrash(path, &inTrash))
        return false;
    if (QFileInfo(inTrash).isAbsolute())
        return true;
    // Not a trash at all: put the file back where it was and drop the note Qt wrote for it.
    const QString misplaced = QDir::current().absoluteFilePath(inTrash);
    const QFileInfo placed(misplaced);
    QFile::remove(
        placed.dir().absoluteFilePath(QStringLiteral("../info/") + placed.fileName() + QStringLiteral(".trashinfo")));
    QFile::rename(misplaced, path);
    // The two folders it made there go too, when nothing else is in them.
    QDir().rmdir(placed.dir().absolutePath());
    QDir().rmdir(placed.dir().absoluteFilePath(QStringLiteral("../info")));
    return false;
}
