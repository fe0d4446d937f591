// SPDX-License-Identifier: GPL-3.0-or-later
#include <QApplication>
#include <QIcon>
#include <QImageReader>
#include <QMessageBox>

#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "gui/FormAbout.h"
#include "gui/FormMain.h"
#include "gui/FormResizeCfg.h"
#include "gui/FormSettings.h"
#include "gui/LogUnit.h"
#include "gui/SignalClose.h"
#include "gui/SingleInstance.h"
#include "gui/Texts.h"
#include "list/CommandLine.h"
#include "log/Log.h"
#include "pipeline/Job.h"
#include "support/Notice.h"
#include "support/Places.h"

int main(int argc, char* argv[])
{
    // The program's log, which outlives every window (the log window takes itself off it first).
    CLog log;
    const LogInstallation installedLog(log);

    // Asked before Qt starts, so that --help and --version work without a display.
    const WindowOptions asked = parseWindowOptions(argc, argv, true);
    if (asked.action == WindowOptions::Action::Help) {
        std::fputs(windowUsageText().c_str(), stdout);
        return 0;
    }
    if (asked.action == WindowOptions::Action::Version) {
        std::fputs(versionText("inkfold").c_str(), stdout);
        return 0;
    }

    QApplication application(argc, argv);
    application.setApplicationName(QStringLiteral("Inkfold"));
    // Ties the window to the desktop entry, and through it to the icon.
    QGuiApplication::setDesktopFileName(QStringLiteral(INKFOLD_APP_ID));
    // The icon is an SVG: without Qt's SVG plugin (libqt6svg6) the windows keep the desktop's default.
    if (QImageReader::supportedImageFormats().contains("svg"))
        QApplication::setWindowIcon(QIcon(QStringLiteral(":/" INKFOLD_APP_ID ".svg")));

    // Qt has taken its own options off the line now; whatever else starts with '-' is a mistake.
    const WindowOptions options = parseWindowOptions(argc, argv);
    if (options.action == WindowOptions::Action::UsageError) {
        std::fprintf(stderr, "inkfold: %s\n%s", options.error.c_str(), windowUsageText().c_str());
        return 2;
    }

    std::vector<std::string> inputs;
    for (const std::string& input : options.inputs)
        inputs.push_back(absoluteInputPath(input));
    // One window per user: a window that runs already takes the files and comes to the front.
    if (!options.newWindow && SingleInstance::handOver(inputs))
        return 0;

    auto frmMain = std::make_unique<TfrmMain>(places());
    auto frmAbout = std::make_unique<TfrmAbout>(frmMain.get());
    auto frmResizeCfg = std::make_unique<TfrmResizeCfg>(frmMain.get());
    // The folders the settings dialog shows are the ones the main window applies.
    auto frmSettings = std::make_unique<TfrmSettings>(frmMain.get(), places());
    auto frmLog = std::make_unique<TfrmLog>();
    frmMain->setForms(frmAbout.get(), frmResizeCfg.get(), frmSettings.get(), frmLog.get());
    SignalClose signalClose([window = frmMain.get()] { window->endSession(); });

    // Closing the main window ends the program, also while the log window is open.
    frmLog->setAttribute(Qt::WA_QuitOnClose, false);

    frmMain->addAfterStartup(std::move(inputs));
    // A second window, asked for, leaves the socket to the first.
    SingleInstance instance(
        [window = frmMain.get()](std::vector<std::string> paths) { window->receiveHandedFiles(std::move(paths)); });
    if (!options.newWindow)
        instance.listen();

    frmMain->show();
    try {
        application.exec();
    } catch (const std::exception& error) {
        QMessageBox::critical(nullptr, texts::caption(), QString::fromUtf8(error.what()));
    }

    // The log window takes itself off the log first; the main window then destroys the log.
    frmLog.reset();
    frmSettings.reset();
    frmResizeCfg.reset();
    frmAbout.reset();
    frmMain.reset();
    return 0;
}
