// SPDX-License-Identifier: GPL-3.0-or-later
// The window on the desktop: one window per user, and the notice when a conversion ends.
#include <QAccessible>
#include <QComboBox>
#include <QLineEdit>
#include <QDBusConnection>
#include <QHeaderView>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QDBusConnectionInterface>
#include <QLabel>
#include <QProcess>
#include <QTest>

#include <memory>
#include <string>
#include <vector>

#include "GuiFixture.h"
#include "gui/SingleInstance.h"
#include "gui/StatusDelegate.h"
#include "list/SourceList.h"

using guitest::makeComic;
using guitest::native;

namespace {

// Stands in for the desktop's notification service on the session bus and keeps what it is sent.
class NoticeListener : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Notice {
        QString app;
        QString summary;
        QString body;
    };
    std::vector<Notice> notices;

public slots:
    uint Notify(const QString& app, uint replaces, const QString& icon, const QString& summary, const QString& body,
                const QStringList& actions, const QVariantMap& hints, int timeout)
    {
        static_cast<void>(replaces);
        static_cast<void>(icon);
        static_cast<void>(actions);
        static_cast<void>(hints);
        static_cast<void>(timeout);
        notices.push_back({app, summary, body});
        return static_cast<uint>(notices.size());
    }
};

}  // namespace

class DesktopTest : public guitest::MainWindowCase {
    Q_OBJECT

    QString sizeText(qint64 bytes) const
    {
        return bytes < 1024 * 1024 ? QStringLiteral("%1 kB").arg(bytes / 1024)
                                   : QStringLiteral("%1 MB").arg(double(bytes) / (1024.0 * 1024.0), 0, 'f', 1);
    }

    // The controls a user reaches with the keyboard, and what a screen reader calls each.
    static QStringList unnamedControls(QWidget* form)
    {
        QStringList unnamed;
        for (QWidget* w : form->findChildren<QWidget*>()) {
            if (!w->isVisibleTo(form) || w->focusPolicy() == Qt::NoFocus || w->focusProxy() != nullptr)
                continue;
            // The parts Qt builds inside a control (a combo box's list, a spin box's edit) are the control's.
            if (qobject_cast<QAbstractButton*>(w) == nullptr && w->objectName().isEmpty())
                continue;
            QAccessibleInterface* face = QAccessible::queryAccessibleInterface(w);
            if (face == nullptr || face->text(QAccessible::Name).trimmed().isEmpty())
                unnamed << (w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className())
                                                      : w->objectName());
        }
        return unnamed;
    }

private slots:
    void everyControlHasAnAccessibleName_data()
    {
        QTest::addColumn<QString>("form");
        for (const char* form : {"frmMain", "frmSettings", "frmResizeCfg", "frmLog", "frmAbout"})
            QTest::newRow(form) << QString::fromLatin1(form);
    }

    void everyControlHasAnAccessibleName()
    {
        QFETCH(QString, form);
        openForms();
        QWidget* shown = frmMain.get();
        if (form == QLatin1String("frmSettings")) {
            frmSettings->settings = &appSettings;
            shown = frmSettings.get();
        } else if (form == QLatin1String("frmResizeCfg")) {
            shown = frmResizeCfg.get();
        } else if (form == QLatin1String("frmLog")) {
            shown = frmLog.get();
        } else if (form == QLatin1String("frmAbout")) {
            shown = frmAbout.get();
        }
        shown->show();
        QVERIFY(QTest::qWaitForWindowExposed(shown));
        if (auto* tabs = shown->findChild<QTabWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
            for (int i = 0; i < tabs->count(); ++i) {
                tabs->setCurrentIndex(i);
                const QStringList unnamed = unnamedControls(shown);
                QVERIFY2(unnamed.isEmpty(), qPrintable(tabs->tabText(i) + QStringLiteral(": ") + unnamed.join(", ")));
            }
        } else {
            const QStringList unnamed = unnamedControls(shown);
            QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(", ")));
        }
        shown->hide();
    }

    // Tab moves on from the default resizing table (the arrow keys move inside it).
    void tabLeavesTheResizeTable()
    {
        openForms();
        frmSettings->settings = &appSettings;
        frmSettings->show();
        QVERIFY(QTest::qWaitForWindowExposed(frmSettings.get()));
        QApplication::setActiveWindow(frmSettings.get());
        auto* table = frmSettings->findChild<QTableWidget*>(QStringLiteral("vledResizing"));
        table->setFocus();
        QTRY_VERIFY(table->hasFocus());
        QTest::keyClick(table, Qt::Key_Tab);
        QVERIFY(!table->hasFocus());
        QVERIFY(QApplication::focusWidget() != nullptr && !table->isAncestorOf(QApplication::focusWidget()));
        frmSettings->hide();
    }

    // Ctrl+Tab and Ctrl+Shift+Tab go from tab to tab of Settings from any control of a page, the
    // resizing table and a cell being edited in it included; Tab and Shift+Tab leave every table,
    // the main window's list too.
    void ctrlTabGoesBetweenTabsAndTabLeavesEveryTable()
    {
        openForms();
        addRecords({"a.cbz", "b.cbz"});
        QApplication::setActiveWindow(frmMain.get());
        QTableView* list = view();
        list->setFocus();
        QTRY_VERIFY(list->hasFocus());
        list->setCurrentIndex(model()->index(0, 0));
        QTest::keyClick(list, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), frmMain->findChild<QWidget*>(QStringLiteral("btnStartConversion")));
        list->setFocus();
        QTest::keyClick(list, Qt::Key_Backtab, Qt::ShiftModifier);
        QVERIFY(QApplication::focusWidget() != list);
        // Ctrl+Tab in a window without tabs moves nothing in the list.
        list->setFocus();
        QTest::keyClick(list, Qt::Key_Tab, Qt::ControlModifier);
        QCOMPARE(list->currentIndex().row(), 0);

        frmSettings->settings = &appSettings;
        frmSettings->show();
        QVERIFY(QTest::qWaitForWindowExposed(frmSettings.get()));
        QApplication::setActiveWindow(frmSettings.get());
        auto* tabs = frmSettings->findChild<QTabWidget*>(QStringLiteral("pcGeneral"));
        auto* table = frmSettings->findChild<QTableWidget*>(QStringLiteral("vledResizing"));
        QCOMPARE(tabs->currentIndex(), 0);
        // From the page's first control and from the table, forward and back, round the ends.
        frmSettings->findChild<QWidget*>(QStringLiteral("chbAlwaysOnTop"))->setFocus();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ControlModifier);
        QCOMPARE(tabs->currentIndex(), 1);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(tabs->currentIndex(), 0);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(tabs->currentIndex(), tabs->count() - 1);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ControlModifier);
        QCOMPARE(tabs->currentIndex(), 0);
        table->setFocus();
        QTRY_VERIFY(table->hasFocus());
        QTest::keyClick(table, Qt::Key_Tab, Qt::ControlModifier);
        QCOMPARE(tabs->currentIndex(), 1);
        tabs->setCurrentIndex(0);

        // A cell being edited: Ctrl+Tab changes the tab; Tab from a row's last cell and Shift+Tab
        // from its first leave the table (within the row they go from cell to cell).
        frmSettings->findChild<QAction*>(QStringLiteral("actAddResizingRow"))->trigger();
        QVERIFY(table->rowCount() > 0);
        const auto editCell = [table](int column) {
            table->setFocus();
            table->setCurrentCell(0, column);
            table->editItem(table->currentItem());
            return QApplication::focusWidget();
        };
        QWidget* editor = editCell(1);
        QVERIFY(editor != table && table->isAncestorOf(editor));
        QTest::keyClick(editor, Qt::Key_Tab, Qt::ControlModifier);
        QCOMPARE(tabs->currentIndex(), 1);
        tabs->setCurrentIndex(0);
        for (const bool back : {false, true}) {
            const int column = back ? 0 : 1;
            editor = editCell(column);
            // What was typed is kept, as Enter keeps it.
            QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(editor, back ? QStringLiteral("1600") : QStringLiteral("50"));
            QTest::keyClick(editor, back ? Qt::Key_Backtab : Qt::Key_Tab, back ? Qt::ShiftModifier : Qt::NoModifier);
            QCOMPARE(table->item(0, column)->text(), back ? QStringLiteral("1600") : QStringLiteral("50"));
            QWidget* now = QApplication::focusWidget();
            QVERIFY(now != nullptr);
            QVERIFY2(now != table && !table->isAncestorOf(now), qPrintable(now->objectName()));
        }
        frmSettings->hide();
    }

    // The first start: the empty list says what to do, Start and the row commands are off.
    void firstStartShowsWhatToDo()
    {
        openForms();
        auto* hint = frmMain->findChild<QLabel*>(QStringLiteral("lblEmptyHint"));
        QVERIFY(hint != nullptr);
        QTRY_VERIFY(hint->isVisible());
        QCOMPARE(
            hint->text(),
            QStringLiteral("Drop comic books or folders here, or press Ctrl+O for books, Ctrl+Shift+O for a folder"));
        QVERIFY(!frmMain->findChild<QPushButton*>(QStringLiteral("btnStartConversion"))->isEnabled());
        for (const char* name :
             {"actStartConversion", "miResize", "miStopFile", "miRemoveFile", "miMoveUp", "miMoveDown"})
            QVERIFY2(!frmMain->findChild<QAction*>(QString::fromLatin1(name))->isEnabled(), name);

        const QString book = path("Book.cbz");
        QVERIFY(makeComic(book, 1, 60, 80));
        QTRY_COMPARE(frmMain->context().directories().root(), place("tmp/"));
        drop({book});
        QTRY_VERIFY(!hint->isVisible());
        QTRY_VERIFY(frmMain->findChild<QPushButton*>(QStringLiteral("btnStartConversion"))->isEnabled());
    }

    void emptyCustomFolderIsRefusedByName_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("name");
        QTest::newRow("temp") << "cbTmpDirectoryType"
                              << "edTmpDirectory"
                              << "Temp directory";
        QTest::newRow("output") << "cbOutDirectoryType"
                                << "edOutDirectory"
                                << "Output directory";
    }

    // Apply with a custom folder left empty says which field, and keeps the dialog and the settings.
    void emptyCustomFolderIsRefusedByName()
    {
        QFETCH(QString, type);
        QFETCH(QString, field);
        QFETCH(QString, name);
        openForms();
        Settings chosen = appSettings;
        frmSettings->settings = &chosen;
        frmSettings->show();
        QVERIFY(QTest::qWaitForWindowExposed(frmSettings.get()));
        frmSettings->findChild<QComboBox*>(type)->setCurrentIndex(DirectoryTypeCustom);
        frmSettings->findChild<QLineEdit*>(field)->setText(QStringLiteral("  "));
        guitest::BoxAnswers answers({QMessageBox::Ok});
        frmSettings->findChild<QPushButton*>(QStringLiteral("btnApply"))->click();
        QCOMPARE(answers.seen.size(), std::size_t{1});
        QCOMPARE(answers.seen[0].text,
                 name + QStringLiteral(": the custom folder is empty. Choose a folder or the default."));
        QVERIFY(frmSettings->isVisible());
        QCOMPARE(frmSettings->result(), 0);
        QCOMPARE(chosen.directories.tmpDirectoryType, appSettings.directories.tmpDirectoryType);
        QCOMPARE(chosen.directories.outDirectoryType, appSettings.directories.outDirectoryType);
        frmSettings->hide();
    }

    // A saved window larger than the screen comes back fitted to the screen, not at a least size.
    void savedGeometryLargerThanTheScreenIsFitted()
    {
        writeIni("[frmMain]\nAppWidth=5000\nAppHeight=4000\nAppPositionX=900\nAppPositionY=700\n");
        openForms();
        const QRect room = QGuiApplication::primaryScreen()->availableGeometry();
        QCOMPARE(frmMain->size(), room.size());
        QCOMPARE(frmMain->pos(), room.topLeft());
        QVERIFY(frmMain->close());
        const QStringList ini = iniLines();
        QVERIFY(ini.contains(QStringLiteral("AppWidth=%1").arg(room.width())));
        QVERIFY(ini.contains(QStringLiteral("AppHeight=%1").arg(room.height())));
    }

    // The columns come back as the user left them: widths dragged with the mouse and the order;
    // a width beyond the screen comes back fitted to it, and a list for other columns is passed over.
    void columnWidthsAndOrderAreRemembered()
    {
        // The window closed and made again from its settings file, as the next start makes it.
        const auto reopen = [this](const char* ini) {
            QVERIFY(frmMain->close());
            frmLog.reset();
            frmSettings.reset();
            frmResizeCfg.reset();
            frmAbout.reset();
            frmMain.reset();
            if (ini != nullptr)
                writeIni(ini);
            openForms();
        };
        openForms();
        reopen(nullptr);
        // Widths the window fitted by itself are not kept: they are fitted again to the next size.
        QVERIFY(iniLines().contains(QStringLiteral("ColumnWidths=")));
        QVERIFY(iniLines().contains(QStringLiteral("ColumnOrder=")));

        // The user drags the right edge of "Size" 40 pixels to the right, then "Status" to the front.
        QHeaderView* header = view()->horizontalHeader();
        const int sizeEdge = header->sectionViewportPosition(ColumnSize) + header->sectionSize(ColumnSize) - 1;
        const int sizeWidth = header->sectionSize(ColumnSize);
        const int y = header->height() / 2;
        QTest::mousePress(header->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(sizeEdge, y));
        QTest::mouseMove(header->viewport(), QPoint(sizeEdge + 20, y));
        QTest::mouseMove(header->viewport(), QPoint(sizeEdge + 40, y));
        QTest::mouseRelease(header->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(sizeEdge + 40, y));
        QCOMPARE(header->sectionSize(ColumnSize), sizeWidth + 40);
        header->moveSection(header->visualIndex(ColumnStatus), 0);
        QStringList widths;
        for (int column = 0; column < ColumnCount; ++column)
            widths << QString::number(header->sectionSize(column));
        reopen(nullptr);
        QVERIFY(iniLines().contains(QStringLiteral("ColumnWidths=") + widths.join(QLatin1Char(','))));
        QVERIFY(iniLines().contains(QStringLiteral("ColumnOrder=6,0,1,2,3,4,5,7,8")));
        header = view()->horizontalHeader();
        for (int column = 0; column < ColumnCount; ++column)
            QCOMPARE(QString::number(header->sectionSize(column)), widths[column]);
        QCOMPARE(header->logicalIndex(0), int{ColumnStatus});

        // Edited by hand: a width beyond the screen is fitted to it, 0 is the window's own.
        const int screen = QGuiApplication::primaryScreen()->availableGeometry().width();
        reopen("[frmMain]\nColumnWidths=300,90000,0,61,62,63,64,65,66\nColumnOrder=1,0,2,3,4,5,6,7,8\n");
        header = view()->horizontalHeader();
        QCOMPARE(header->sectionSize(ColumnSourceFile), 300);
        QCOMPARE(header->sectionSize(ColumnSize), screen);
        QVERIFY(header->sectionSize(ColumnImages) > 0);
        QCOMPARE(header->sectionSize(ColumnOutInRatio), 66);
        // The Status column stays wide enough for a working row's text.
        QVERIFY(header->sectionSize(ColumnStatus) >=
                StatusDelegate::widthFor(view(), QStringLiteral("Converting 888/888")));
        QCOMPARE(header->logicalIndex(0), int{ColumnSize});
        QCOMPARE(header->logicalIndex(1), int{ColumnSourceFile});

        // Lists for another set of columns leave the defaults.
        reopen("[frmMain]\nColumnWidths=300,90,80\nColumnOrder=2,1,0\n");
        header = view()->horizontalHeader();
        for (int visual = 0; visual < ColumnCount; ++visual)
            QCOMPARE(header->logicalIndex(visual), visual);
        QVERIFY(header->sectionSize(ColumnSourceFile) != 300);
    }

    // `inkfold FILE` while a window runs hands FILE to that window and ends; no second window.
    void secondStartHandsItsFilesToTheFirstWindow()
    {
        // The socket lives in the test's own runtime directory (the fixture's), never the user's.
        const QString first = path("src/First Book.cbz");
        const QString second = path("src/Second\nBook.cbz");
        QVERIFY(makeComic(first, 2, 60, 80));
        QVERIFY(makeComic(second, 1, 60, 80));
        openForms();
        QTRY_COMPARE(frmMain->context().directories().root(), place("tmp/"));
        auto instance = std::make_unique<SingleInstance>(
            [this](std::vector<std::string> paths) { frmMain->receiveHandedFiles(std::move(paths)); });
        QVERIFY(instance->listen());
        QVERIFY(QFile::exists(path("runtime/inkfold.socket")));

        QProcess later;
        later.setWorkingDirectory(path("src"));
        later.start(QStringLiteral(INKFOLD_EXECUTABLE), {QStringLiteral("First Book.cbz"), second});
        QVERIFY(later.waitForStarted());
        QTRY_COMPARE_WITH_TIMEOUT(model()->rowCount(), 2, guitest::toolTimeout);
        // It may have ended while the rows came in.
        QTRY_COMPARE_WITH_TIMEOUT(later.state(), QProcess::NotRunning, guitest::toolTimeout);
        QCOMPARE(later.exitStatus(), QProcess::NormalExit);
        QCOMPARE(later.exitCode(), 0);
        QCOMPARE(frmMain->sourceList().sourceFileRows[0]->path, native(first));
        QCOMPARE(frmMain->sourceList().sourceFileRows[1]->path, native(second));

        // Started without files, a later start only raises the window; once the window has gone,
        // nothing listens and a start is a window of its own.
        QProcess bare;
        bare.start(QStringLiteral(INKFOLD_EXECUTABLE), {});
        QVERIFY(bare.waitForStarted());
        QTRY_COMPARE_WITH_TIMEOUT(bare.state(), QProcess::NotRunning, guitest::toolTimeout);
        QCOMPARE(bare.exitCode(), 0);
        QCOMPARE(model()->rowCount(), 2);
        instance.reset();
        QVERIFY(!SingleInstance::handOver({native(first)}));
        QCOMPARE(model()->rowCount(), 2);
    }

    // A conversion's end is told on the session bus with what it did; merely adding a file is not.
    void noticeWhenAConversionEnds()
    {
        QDBusConnection listenerBus = QDBusConnection::connectToBus(QDBusConnection::SessionBus,
                                                                    QStringLiteral("notice-listener"));
        if (!listenerBus.isConnected())
            QFAIL("no session bus: run this test under dbus-run-session");
        NoticeListener listener;
        QVERIFY(listenerBus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &listener,
                                           QDBusConnection::ExportAllSlots));
        QVERIFY(listenerBus.registerService(QStringLiteral("org.freedesktop.Notifications")));

        writeIni("[Worker]\nToolProcesses=1\n");
        const QString book = path("src/Book.cbz");
        QVERIFY(makeComic(book, 3, 300, 300));
        openForms();
        QTRY_COMPARE(frmMain->context().directories().root(), place("tmp/"));
        drop({book});
        QTRY_COMPARE_WITH_TIMEOUT(model()->index(0, ColumnImages).data().toString(), QStringLiteral("3"),
                                  guitest::toolTimeout);
        QTRY_VERIFY(frmMain->sourceList().workerIdle());
        // Start is offered once the window has seen the book analysed and waiting.
        QTRY_VERIFY(frmMain->findChild<QAction*>(QStringLiteral("actStartConversion"))->isEnabled());
        trigger("actStartConversion");
        QTRY_COMPARE_WITH_TIMEOUT(listener.notices.size(), std::size_t{1}, guitest::toolTimeout);
        const qint64 saved = QFileInfo(book).size() - QFileInfo(path("out/Book.cbz")).size();
        QCOMPARE(listener.notices[0].app, QStringLiteral("Inkfold"));
        QCOMPARE(listener.notices[0].summary, QStringLiteral("Conversion finished"));
        QCOMPARE(listener.notices[0].body, QStringLiteral("1 done, 0 failed, saved %1").arg(sizeText(saved)));

        listenerBus.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
        QDBusConnection::disconnectFromBus(QStringLiteral("notice-listener"));
    }
};

QTEST_MAIN(DesktopTest)
#include "DesktopTest.moc"
