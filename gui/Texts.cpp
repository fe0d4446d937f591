// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/Texts.h"

namespace texts {

QString caption() { return QStringLiteral("Inkfold"); }

QString emptyListHint()
{
    return QStringLiteral("Drop comic books or folders here, or press Ctrl+O for books, Ctrl+Shift+O for a folder");
}

QString startConversion() { return QStringLiteral("&Start conversion"); }

QString stopConversion() { return QStringLiteral("S&top conversion"); }

QString stopAnalysis() { return QStringLiteral("S&top analysis"); }

QString stopping() { return QStringLiteral("Stopping..."); }

QString statusColumnWidest() { return QStringLiteral("Converting 888/888"); }

QString size(int64_t bytes)
{
    const int64_t magnitude = bytes < 0 ? -bytes : bytes;
    if (magnitude < 1024 * 1024)
        return QStringLiteral("%1 kB").arg(bytes / 1024);
    return QStringLiteral("%1 MB").arg(static_cast<double>(bytes) / (1024.0 * 1024.0), 0, 'f', 1);
}

QString savedOrGrew(int64_t bytes)
{
    // Outputs larger than their sources (a PDF of text, say) grew: no minus sign to puzzle over.
    return bytes < 0 ? QStringLiteral("grew %1").arg(size(-bytes)) : QStringLiteral("saved %1").arg(size(bytes));
}

QString totals(int files, int done, int failed, int waiting, int64_t saved, double percent)
{
    return QStringLiteral("%1 files, %2 done, %3 failed, %4 waiting, %5 (%6%)")
        .arg(files)
        .arg(done)
        .arg(failed)
        .arg(waiting)
        .arg(savedOrGrew(saved))
        .arg(percent < 0 ? -percent : percent, 0, 'f', 1);
}

QString runBarFormat() { return QStringLiteral("%v/%m pages"); }

QString runBarWidest() { return QStringLiteral("88888/88888 pages"); }

QString runPages(int done, int total) { return QStringLiteral("%1/%2 pages").arg(done).arg(total); }

QString runTitle(const QString& caption, int percent, int book, int books)
{
    return QStringLiteral("%1 \u2014 %2% (book %3 of %4)").arg(caption).arg(percent).arg(book).arg(books);
}

QString bookFailed(const QString& name, const QString& reason)
{
    return QStringLiteral("%1 failed: %2").arg(name, reason);
}

QString runFinishedTitle() { return QStringLiteral("Conversion finished"); }

QString runFinished(int done, int failed, int64_t saved)
{
    return QStringLiteral("%1 done, %2 failed, %3").arg(done).arg(failed).arg(savedOrGrew(saved));
}

QString quitWhileRunning() { return QStringLiteral("A conversion is running. Stop it and quit?"); }

QString quitButton() { return QStringLiteral("&Quit"); }

QString settingsNotWritten(const QString& file)
{
    return QStringLiteral("The settings could not be written to %1.\n\nQuit anyway and lose the changes?").arg(file);
}

QString quitAnywayButton() { return QStringLiteral("&Quit anyway"); }

QString stopAllQuestion(const QStringList& names)
{
    return QStringLiteral("Stop all? The step running for %1 is thrown away and done again next time.")
        .arg(names.join(QStringLiteral(", ")));
}

QString stopAllButton() { return QStringLiteral("&Stop all"); }

QString goOnButton() { return QStringLiteral("&Go on"); }

QString keepButton() { return QStringLiteral("&Keep"); }

QString allFilesFilter() { return QStringLiteral("All files (*)"); }

QString noFolderProgram(const QString& folder)
{
    return QStringLiteral("No program to show folders is set up on this desktop.\n\nThe folder is %1").arg(folder);
}

QString convertAgainQuestion(std::size_t books, std::size_t selected)
{
    if (selected == 1)
        return QStringLiteral("This book is converted already. Convert again with the new resize?");
    return QStringLiteral("%1 of these books %2 converted already. Convert again with the new resize?")
        .arg(books)
        .arg(books == 1 ? QStringLiteral("is") : QStringLiteral("are"));
}

QString convertAgainButton() { return QStringLiteral("&Convert again"); }

QString removeWorkingQuestion(const QStringList& names)
{
    const bool one = names.size() == 1;
    return QStringLiteral("%1 %2 being worked on. Stop %3 and take %3 out of the list?")
        .arg(names.join(QStringLiteral(", ")))
        .arg(one ? QStringLiteral("is") : QStringLiteral("are"))
        .arg(one ? QStringLiteral("it") : QStringLiteral("them"));
}

QString stopAndRemoveButton() { return QStringLiteral("&Stop and remove"); }

QString convertedBeforeStop(const QString& name, const QString& archive)
{
    return QStringLiteral("%1 was converted before it could be stopped; its archive %2 is kept.").arg(name, archive);
}

QString trashQuestion(std::size_t files) { return QStringLiteral("Move %1 file(s) to the trash?\n").arg(files); }

QString namedInTrashQuestion(const QString& name, bool converted)
{
    return QStringLiteral("\n") + name + (converted ? QString() : QStringLiteral(" (not converted yet)"));
}

QString moreInTrashQuestion(std::size_t more, int notConverted)
{
    QString text = QStringLiteral("\nand %1 more").arg(more);
    if (notConverted > 0)
        text += QStringLiteral(" (%1 of them not converted yet)").arg(notConverted);
    return text;
}

QString noFilesSelected() { return QStringLiteral("No files selected"); }

QString cannotTrash(const QString& path)
{
    return QStringLiteral("%1 cannot be moved to the trash.\n\nDelete it permanently? It cannot be brought back.")
        .arg(path);
}

QString unpackingNotDeleted() { return QStringLiteral("Cannot delete file that is unpacking right now, skipping"); }

QString deleteResult(int trashed, int deleted)
{
    QString text = QStringLiteral("Moved %1 file(s) to the trash").arg(trashed);
    if (deleted > 0)
        text += QStringLiteral("\nDeleted %1 file(s) permanently").arg(deleted);
    return text;
}

QString invalidEntry(const QString& field, int lowest, int highest)
{
    return QStringLiteral("Invalid entry! %1: enter a whole number from %2 to %3.").arg(field).arg(lowest).arg(highest);
}

QString createMissingFolder(const QString& folder)
{
    return QStringLiteral("The folder %1 does not exist yet. Create it?").arg(folder);
}

QString folderNotCreated(const QString& folder)
{
    return QStringLiteral("The folder %1 could not be created.").arg(folder);
}

QString noCustomFolderChosen() { return QStringLiteral("none: a custom folder has to be chosen"); }

QString folderOfEachBook(const QString& bookName)
{
    return QStringLiteral("the folder of each book (Book.cbz gives %1)").arg(bookName);
}

QString qualitySetBeforeResize() { return QStringLiteral("Set by the text before resize on the Advanced tab."); }

QString qualitySetAfterResize()
{
    return QStringLiteral("Set by the text after resize on the Advanced tab, in a form this box cannot change.");
}

QString noOutputExtension() { return QStringLiteral("No output extension is set on the Advanced tab."); }

QString unknownOutputExtension(const QString& extension)
{
    return QStringLiteral("The output extension on the Advanced tab, \"%1\", is none of these; it is used as typed.")
        .arg(extension);
}

QString customFolderEmpty(const QString& folder)
{
    return QStringLiteral("%1: the custom folder is empty. Choose a folder or the default.").arg(folder);
}

QString ghostscriptFilter() { return QStringLiteral("Ghostscript (gs*)"); }

QString unhandledSender() { return QStringLiteral("Unhandled sender!"); }

QString duplicateKey(const QString& key) { return QStringLiteral("Duplicate key: %1").arg(key); }

}  // namespace texts
