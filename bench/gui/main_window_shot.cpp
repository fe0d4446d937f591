// SPDX-License-Identifier: GPL-3.0-or-later
// Drives the real main window through a conversion of the books named on the command line and
// captures the screen with ImageMagick's import while a book is being converted (--during) and
// once every book has ended (--capture). Run by scripts/screenshot.sh under a virtual X server;
// not a test. With --settings it pictures the settings dialog instead, on its General and its
// Directories tab (FILE, and FILE with "-directories" before ".png"), as a first start of an
// installed copy shows it to the user /home/reader.
//
//   inkfold_screenshot --palette light|dark [--during running.png] --capture out.png book...
//   inkfold_screenshot --palette light|dark --settings settings.png

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPalette>
#include <QProcess>
#include <QPushButton>
#include <QStyle>
#include <QStyleFactory>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "gui/FormAbout.h"
#include "gui/FormMain.h"
#include "gui/FormResizeCfg.h"
#include "gui/FormSettings.h"
#include "gui/LogUnit.h"
#include "list/SourceList.h"
#include "pipeline/Job.h"
#include "settings/SettingsKeys.h"
#include "support/Places.h"
#include "worker/ThreadWorker.h"

namespace {

QPalette darkPalette()
{
    QPalette p;
    const QColor window(45, 45, 48), base(30, 30, 32), text(225, 225, 225), disabled(130, 130, 130);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, window);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, window);
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::Highlight, QColor(42, 130, 218));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Link, QColor(110, 170, 255));
    p.setColor(QPalette::ToolTipBase, base);
    p.setColor(QPalette::ToolTipText, text);
    for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, disabled);
    return p;
}

// Captures the window `window` alone into `file`.
bool captureWindow(const QWidget& window, const QString& file)
{
    return QProcess::execute(QStringLiteral("import"),
                             {QStringLiteral("-window"), QString::number(window.winId()), file}) == 0;
}

// The settings dialog of a first start, with the folders an installed copy resolves for the user
// /home/reader: an installed layout is made in a temporary directory (its share/inkfold/ is what
// tells one), and the environment read has only that HOME.
int settingsShots(const QString& file)
{
    QTemporaryDir prefix;
    if (!prefix.isValid() || !QDir(prefix.path()).mkpath(QStringLiteral("bin")) ||
        !QDir(prefix.path()).mkpath(QStringLiteral("share/inkfold")))
        return 1;
    const Places where = findPlaces(
        QFile::encodeName(prefix.filePath(QStringLiteral("bin"))).toStdString() + "/",
        [](const char* name) -> const char* { return std::string(name) == "HOME" ? "/home/reader" : nullptr; });
    Settings shown = settingsDefaults();
    TfrmSettings dialog(nullptr, where);
    dialog.settings = &shown;
    dialog.show();
    int exitCode = 1;
    QTimer::singleShot(600, [&] {
        QString directories = file;
        if (directories.endsWith(QLatin1String(".png")))
            directories.chop(4);
        directories += QLatin1String("-directories.png");
        const bool general = captureWindow(dialog, file);
        auto* tabs = dialog.findChild<QTabWidget*>(QStringLiteral("pcGeneral"));
        tabs->setCurrentWidget(dialog.findChild<QWidget*>(QStringLiteral("pcDirectories")));
        QTimer::singleShot(300, [&, general, directories] {
            exitCode = general && captureWindow(dialog, directories) ? 0 : 1;
            dialog.reject();
            QApplication::quit();
        });
    });
    QApplication::exec();
    return exitCode;
}

}  // namespace

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    application.setApplicationName(QStringLiteral("Inkfold"));
    QString palette = QStringLiteral("light");
    QString capture;
    QString during;
    QString settingsShot;
    std::vector<std::string> books;
    const QStringList args = application.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--palette") && i + 1 < args.size())
            palette = args[++i];
        else if (args[i] == QLatin1String("--capture") && i + 1 < args.size())
            capture = args[++i];
        else if (args[i] == QLatin1String("--during") && i + 1 < args.size())
            during = args[++i];
        else if (args[i] == QLatin1String("--settings") && i + 1 < args.size())
            settingsShot = args[++i];
        else
            books.push_back(QFile::encodeName(QDir(args[i]).absolutePath()).toStdString());
    }
    if ((capture.isEmpty() || books.empty()) && settingsShot.isEmpty()) {
        std::fputs("usage: inkfold_screenshot --palette light|dark [--during running.png] --capture out.png book...\n"
                   "       inkfold_screenshot --palette light|dark --settings settings.png\n",
                   stderr);
        return 2;
    }
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QApplication::setPalette(palette == QLatin1String("dark") ? darkPalette()
                                                              : QApplication::style()->standardPalette());
    if (!settingsShot.isEmpty())
        return settingsShots(settingsShot);

    // A portable program directory of its own: settings, work folders and archives stay in it.
    QTemporaryDir home;
    if (!home.isValid())
        return 1;
    QFile ini(home.filePath(QStringLiteral("inkfold.ini")));
    if (ini.open(QIODevice::WriteOnly))
        // One picture at a time, so that the run lasts long enough to be seen with its bars.
        ini.write(
            "[frmMain]\nAppWidth=960\nAppHeight=330\nAppPositionX=0\nAppPositionY=0\n[Worker]\nToolProcesses=1\n");
    ini.close();

    const Places where = portablePlaces(QFile::encodeName(home.path()).toStdString() + "/");
    auto frmMain = std::make_unique<TfrmMain>(where);
    auto frmAbout = std::make_unique<TfrmAbout>(frmMain.get());
    auto frmResizeCfg = std::make_unique<TfrmResizeCfg>(frmMain.get());
    auto frmSettings = std::make_unique<TfrmSettings>(frmMain.get(), where);
    auto frmLog = std::make_unique<TfrmLog>();
    frmMain->setForms(frmAbout.get(), frmResizeCfg.get(), frmSettings.get(), frmLog.get());
    frmMain->show();

    int exitCode = 1;
    enum class Step { Adding, Analysing, Converting, Capturing } step = Step::Adding;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        SourceList& list = frmMain->sourceList();
        auto* button = frmMain->findChild<QPushButton*>(QStringLiteral("btnStartConversion"));
        const bool startable = list.workerIdle() && button->text() == QLatin1String("&Start conversion");
        switch (step) {
        case Step::Adding:
            // After the start-up tick has set the work folders.
            if (frmMain->context().directories().root().empty())
                return;
            frmMain->addDroppedPaths(books);
            step = Step::Analysing;
            return;
        case Step::Analysing:
            if (!startable)
                return;
            button->click();
            step = Step::Converting;
            return;
        case Step::Converting:
            // Half-way through a book, the cell's bar and the run's bar are both worth a look.
            if (!during.isEmpty()) {
                for (const SourceFile* r : list.sourceFileRows) {
                    const uint32_t total = r->progressTotal.load();
                    if (r->status.load() == SourceFile::Converting && total > 0 &&
                        r->progressDone.load() * 2 >= total) {
                        // A refresh first, so the bars show the count.
                        QTimer::singleShot(250, [&, shot = during] {
                            QProcess::execute(QStringLiteral("import"),
                                              {QStringLiteral("-window"), QStringLiteral("root"), shot});
                        });
                        during.clear();
                        break;
                    }
                }
            }
            if (!startable)
                return;
            step = Step::Capturing;
            // One more refresh, so the last row and the totals are painted.
            QTimer::singleShot(600, [&] {
                exitCode = QProcess::execute(QStringLiteral("import"),
                                             {QStringLiteral("-window"), QStringLiteral("root"), capture});
                frmMain->close();
            });
            return;
        case Step::Capturing: return;
        }
    });
    tick.start(100);
    application.exec();

    frmLog.reset();
    frmSettings.reset();
    frmResizeCfg.reset();
    frmAbout.reset();
    frmMain.reset();
    return exitCode;
}
