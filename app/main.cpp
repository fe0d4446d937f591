#include <QApplication>
#include <QMessageBox>

#include <exception>
#include <memory>

#include "app/FormMain.h"
#include "app/SignalClose.h"
#include "log/LogUnit.h"
#include "pipeline/Job.h"
#include "settings/FormResizeCfg.h"
#include "settings/FormSettings.h"
#include "support/FormAbout.h"
#include "support/Utils.h"

int main(int argc, char* argv[])
{
    // The job paths and the default "tmp/" and "out/" exist before any window does.
    initJobPaths();

    QApplication application(argc, argv);
    application.setApplicationName(QStringLiteral("Inkfold"));

    auto frmMain = std::make_unique<TfrmMain>(MainWindowPlaces{executableDirectory()});
    auto frmAbout = std::make_unique<TfrmAbout>(frmMain.get());
    auto frmResizeCfg = std::make_unique<TfrmResizeCfg>(frmMain.get());
    auto frmSettings = std::make_unique<TfrmSettings>(frmMain.get());
    auto frmLog = std::make_unique<TfrmLog>();
    frmMain->setForms(frmAbout.get(), frmResizeCfg.get(), frmSettings.get(), frmLog.get());
    SignalClose signalClose(frmMain.get());

    // Closing the main window ends the program, also while the log window is open.
    frmLog->setAttribute(Qt::WA_QuitOnClose, false);

    frmMain->show();
    try {
        application.exec();
    } catch (const std::exception& error) {
        QMessageBox::critical(nullptr, QStringLiteral("Inkfold"), QString::fromUtf8(error.what()));
    }

    // The log window takes itself off the log first; the main window then destroys the log.
    frmLog.reset();
    frmSettings.reset();
    frmResizeCfg.reset();
    frmAbout.reset();
    frmMain.reset();
    return 0;
}
