// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the window says to the user in its messages, questions and status texts, gathered so that
// they read together and a translation has one place to go. The labels, menus and accessible
// names of the controls stay where each form builds its controls; the books' status texts and the
// column captions are the core's, shared with inkfold-batch.

#include <QString>
#include <QStringList>

#include <cstdint>

namespace texts {

// The program's name: the window's title and every message box's.
QString caption();
// What to do first, in the empty list.
QString emptyListHint();

// The run button, as it stands: it starts, or it stops (and says so while it stops).
QString startConversion();
QString stopConversion();
// While only added books are being analysed, before any Start.
QString stopAnalysis();
QString stopping();

// The widest status the Status column is sized for before a book shows a wider one.
QString statusColumnWidest();

// A size in the status bar and the desktop notice: "12 kB", "3.4 MB".
QString size(int64_t bytes);
// "saved 12 kB" or, when the outputs are larger, "grew 12 kB".
QString savedOrGrew(int64_t bytes);
QString totals(int files, int done, int failed, int waiting, int64_t saved, double percent);
// The run's bar: its format, the widest text it is sized for, and the count it shows.
QString runBarFormat();
QString runBarWidest();
QString runPages(int done, int total);
QString runTitle(const QString& caption, int percent, int book, int books);
// The selected row's failure.
QString bookFailed(const QString& name, const QString& reason);

QString runFinishedTitle();
QString runFinished(int done, int failed, int64_t saved);

QString quitWhileRunning();
QString quitButton();
QString settingsNotWritten(const QString& file);
QString quitAnywayButton();

QString stopAllQuestion(const QStringList& names);
QString stopAllButton();
QString goOnButton();
QString keepButton();

QString allFilesFilter();
QString noFolderProgram(const QString& folder);

// `books` of the `selected` ones were converted already.
QString convertAgainQuestion(std::size_t books, std::size_t selected);
QString convertAgainButton();
QString removeWorkingQuestion(const QStringList& names);
QString stopAndRemoveButton();
// A book asked to be stopped was finished before the answer came.
QString convertedBeforeStop(const QString& name, const QString& archive);

// The question before the sources are deleted: the first names, the count of the rest.
QString trashQuestion(std::size_t files);
QString namedInTrashQuestion(const QString& name, bool converted);
QString moreInTrashQuestion(std::size_t more, int notConverted);
QString noFilesSelected();
QString cannotTrash(const QString& path);
QString unpackingNotDeleted();
QString deleteResult(int trashed, int deleted);

// The resize dialog's refusal of a field's value.
QString invalidEntry(const QString& field, int lowest, int highest);
// The folder chooser, for a folder typed in that is not there.
QString createMissingFolder(const QString& folder);
QString folderNotCreated(const QString& folder);

// The settings dialog: the folders in use, the notes beside the quality and the output format,
// and its refusals.
QString noCustomFolderChosen();
QString folderOfEachBook(const QString& bookName);
QString qualitySetBeforeResize();
QString qualitySetAfterResize();
QString noOutputExtension();
QString unknownOutputExtension(const QString& extension);
QString customFolderEmpty(const QString& folder);
QString ghostscriptFilter();
QString unhandledSender();
QString duplicateKey(const QString& key);

}  // namespace texts
