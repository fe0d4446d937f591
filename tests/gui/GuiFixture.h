// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Helpers for the window tests: fixtures made with the real tools, a hand that answers the
// message boxes a command shows, and the main window with its forms on a directory of its own.

#include <QAbstractButton>
#include <QAbstractItemModel>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QMessageBox>
#include <QMimeData>
#include <QUrl>
#include <QObject>
#include <QProcess>
#include <QPushButton>
#include <QSaveFile>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <functional>
#include <system_error>
#include <initializer_list>
#include <memory>
#include <utility>
#include <string>
#include <vector>

#include "gui/FormAbout.h"
#include "gui/FormMain.h"
#include "gui/FormResizeCfg.h"
#include "gui/FormSettings.h"
#include "gui/LogUnit.h"
#include "log/Log.h"
#include "list/ApplySettings.h"
#include "model/SourceFile.h"
#include "pipeline/Job.h"
#include "settings/Settings.h"
#include "tests/common/HeldTool.h"

namespace guitest {

// What a tool may take on a loaded machine, where the run's tools are niced below every other
// process: a wait for a tool to finish gives up only long after that (ctest ends a test at 600 s).
constexpr int toolTimeout = 300000;

inline std::string native(const QString& path) { return QFile::encodeName(path).toStdString(); }

inline bool run(const QString& program, const QStringList& args, const QString& workDir = QString())
{
    QProcess process;
    if (!workDir.isEmpty())
        process.setWorkingDirectory(workDir);
    process.start(program, args);
    return process.waitForFinished(toolTimeout) && process.exitStatus() == QProcess::NormalExit &&
        process.exitCode() == 0;
}

// A stored ZIP archive holding `count` PNG pictures of the given size.
inline bool makeComic(const QString& archive, int count, int width, int height)
{
    const QString work = archive + QStringLiteral(".pages");
    QDir().mkpath(work);
    for (int i = 0; i < count; ++i) {
        if (!run(QStringLiteral("convert"),
                 {QStringLiteral("-size"), QStringLiteral("%1x%2").arg(width).arg(height),
                  QStringLiteral("xc:darkorange"),
                  work + QStringLiteral("/page%1.png").arg(i, 2, 10, QLatin1Char('0'))}))
            return false;
    }
    QDir().mkpath(QFileInfo(archive).path());
    const bool packed = run(
        QStringLiteral("7z"),
        {QStringLiteral("a"), QStringLiteral("-tzip"), QStringLiteral("-mx0"), archive, QStringLiteral(".")}, work);
    QDir(work).removeRecursively();
    return packed;
}

// The held tool of every test area, given the window tests' folder names.
class HeldTool : public testsupport::HeldTool {
public:
    HeldTool(const QString& folder, const std::string& realTool) : testsupport::HeldTool(native(folder), realTool) {}
};

// Answers the message boxes that appear while a command runs, in order; records what they said.
class BoxAnswers : public QObject {
public:
    struct Seen {
        QString title;
        QString text;
        QMessageBox::Icon icon;
        QMessageBox::StandardButtons buttons;
        QMessageBox::StandardButton defaultButton;
    };

    explicit BoxAnswers(std::vector<QMessageBox::StandardButton> replies) : answers(std::move(replies))
    {
        connect(&poll, &QTimer::timeout, this, &BoxAnswers::look);
        poll.start(10);
    }

    std::vector<Seen> seen;

private:
    void look()
    {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr || box->property("answered").toBool() || next >= answers.size())
            return;
        box->setProperty("answered", true);
        QAbstractButton* preset = box->defaultButton();
        seen.push_back(Seen{box->windowTitle(), box->text(), box->icon(), box->standardButtons(),
                            preset ? box->standardButton(preset) : QMessageBox::NoButton});
        box->button(answers[next++])->click();
    }

    std::vector<QMessageBox::StandardButton> answers;
    std::size_t next = 0;
    QTimer poll;
};

// The base of the main window tests: every test function starts from default settings and an
// empty directory, which the window takes as its program directory, and ends with the forms
// closed and destroyed, the main window last, as the program does on its way out.
class MainWindowCase : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // Qt's settings (the file dialogs keep theirs there) take the user's configuration
        // directory once per process, so that one lives as long as the program's test functions.
        configHome = std::make_unique<QTemporaryDir>();
        QVERIFY(configHome->isValid());
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(configHome->path()));
    }

    void cleanupTestCase() { configHome.reset(); }

    void init()
    {
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
        // The desktop's places (the trash, the programs for folders) are the test's own.
        const std::pair<const char*, const char*> places[] = {
            {"XDG_DATA_HOME", "xdg-data"}, {"XDG_DATA_DIRS", "xdg-data-dirs"}, {"XDG_CONFIG_DIRS", "xdg-config-dirs"}};
        for (const auto& [name, folder] : places)
            qputenv(name, QFile::encodeName(path(QString::fromLatin1(folder))));
        // So is the runtime directory, where a window listens for later starts: a program the
        // test starts never reaches a window of the user's, nor one of another test.
        QVERIFY(QDir().mkpath(path("runtime")));
        QVERIFY(QFile::setPermissions(path("runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(path("runtime")));
        appSettings = Settings{};
        // Each test function's window logs into a log of its own, as the program's main owns one.
        log = std::make_unique<CLog>();
        installedLog = std::make_unique<LogInstallation>(*log);
    }

    void cleanup()
    {
        if (frmMain)
            frmMain->close();
        frmLog.reset();
        frmSettings.reset();
        frmResizeCfg.reset();
        frmAbout.reset();
        frmMain.reset();
        installedLog.reset();
        log.reset();
        // Qt's own removal passes over names that are not valid UTF-8.
        std::error_code ignored;
        if (dir)
            std::filesystem::remove_all(native(dir->path()), ignored);
        dir.reset();
    }

protected:
    QString path(const QString& name) const { return dir->path() + QLatin1Char('/') + name; }

    // Puts a held tool (in folder `name`) in front of the window's tool `field` (&JobPaths::magickPath, ...).
    std::unique_ptr<HeldTool> holdTool(std::string JobPaths::*field, const QString& name)
    {
        RunContext& context = frmMain->context();
        auto held = std::make_unique<HeldTool>(path(name), context.options().*field);
        context.changeOptions([&](JobPaths& paths) { paths.*field = held->program(); });
        return held;
    }

    void writeIni(const char* text)
    {
        QFile file(path("inkfold.ini"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(text);
    }

    // The five forms wired together as the program's start wires them, the main window shown.
    void openForms()
    {
        const Places where = portablePlaces(native(dir->path()) + "/");
        frmMain = std::make_unique<TfrmMain>(where);
        frmAbout = std::make_unique<TfrmAbout>(frmMain.get());
        frmResizeCfg = std::make_unique<TfrmResizeCfg>(frmMain.get());
        frmSettings = std::make_unique<TfrmSettings>(frmMain.get(), where);
        frmLog = std::make_unique<TfrmLog>();
        frmMain->setForms(frmAbout.get(), frmResizeCfg.get(), frmSettings.get(), frmLog.get());
        frmMain->show();
        QVERIFY(QTest::qWaitForWindowExposed(frmMain.get()));
    }

    QTableView* view() const { return frmMain->findChild<QTableView*>(QStringLiteral("lvInput")); }

    void select(std::initializer_list<int> rows)
    {
        view()->clearSelection();
        for (int r : rows)
            view()->selectionModel()->select(view()->model()->index(r, 0),
                                             QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }

    void trigger(const char* name)
    {
        auto* action = frmMain->findChild<QAction*>(QString::fromUtf8(name));
        QVERIFY2(action != nullptr, name);
        action->trigger();
    }

    std::string place(const char* name) const { return native(path(QString::fromUtf8(name))); }

    QStringList iniLines() const
    {
        QFile file(path("inkfold.ini"));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    QAbstractItemModel* model() const { return view()->model(); }

    QStringList row(int r) const
    {
        QStringList texts;
        for (int c = 0; c < model()->columnCount(); ++c)
            texts << model()->index(r, c).data().toString();
        return texts;
    }

    void drop(const QStringList& paths)
    {
        QMimeData data;
        QList<QUrl> urls;
        for (const QString& p : paths)
            urls << QUrl::fromLocalFile(p);
        data.setUrls(urls);
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(frmMain.get(), &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent dropped(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(frmMain.get(), &dropped);
        QVERIFY(dropped.isAccepted());
    }

    // Rows for the names in the test's directory, as records only (no file, no job).
    void addRecords(std::initializer_list<const char*> names)
    {
        SourceList& list = frmMain->sourceList();
        for (const char* name : names) {
            SourceFile& r = list.sourceFiles.emplace_back();
            list.sourceFileRows.push_back(&r);
            r.path = native(path(QString::fromUtf8(name)));
        }
        frmMain->refreshListCount();
    }

    // The rows are dragged within the list and let go at `at` in the view's viewport, as the
    // view's own drag hands them over; false when the view did not take them.
    bool dragRows(std::initializer_list<int> rows, QPoint at)
    {
        select(rows);
        const std::unique_ptr<QMimeData> data(model()->mimeData(view()->selectionModel()->selectedIndexes()));
        QWidget* target = view()->viewport();
        QDragEnterEvent enter(at, Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        if (!enter.isAccepted())
            return false;
        QDragMoveEvent move(at, Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &move);
        QDropEvent dropped(QPointF(at), Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &dropped);
        return dropped.isAccepted();
    }

    // The top edge of a row in the viewport, where a drop puts rows above it.
    QPoint aboveRow(int r) const { return view()->visualRect(model()->index(r, 0)).topLeft() + QPoint(8, 1); }

    // The log lines the hidden log window holds, without their stamps.
    QStringList pendingLines() const
    {
        QStringList lines;
        ScopedLock<Mutex> guard(frmLog->mutex);
        for (const TfrmLog::LogEntry& entry : frmLog->pending)
            lines << QString::fromStdString(entry.text).mid(24).trimmed();
        return lines;
    }

    std::unique_ptr<QTemporaryDir> configHome;
    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<CLog> log;
    std::unique_ptr<LogInstallation> installedLog;
    std::unique_ptr<TfrmMain> frmMain;
    std::unique_ptr<TfrmAbout> frmAbout;
    std::unique_ptr<TfrmResizeCfg> frmResizeCfg;
    std::unique_ptr<TfrmSettings> frmSettings;
    std::unique_ptr<TfrmLog> frmLog;
};

}  // namespace guitest
