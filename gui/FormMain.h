// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QMainWindow>

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "list/RunControl.h"
#include "list/SourceList.h"
#include "pipeline/RunContext.h"
#include "support/Places.h"

class QAction;
class QFileDialog;
class QLabel;
class QMenu;
class QMessageBox;
class QProgressBar;
class QPushButton;
class QTableView;
class QTimer;
class CompletionSound;
class SourceListModel;
class ThreadWorker;
class TfrmAbout;
class TfrmLog;
class TfrmResizeCfg;
class TfrmSettings;

// The main window: the source list and its commands, start-up and shutdown. Its handlers read the
// controls, call the list core and the run control (which starts and stops the work, as it does
// for inkfold-batch), ask what is to be asked and show the result.
// The window's settings: read at its start, changed by the settings dialog, written when it
// closes; only the window's thread touches them.
extern Settings appSettings;

class TfrmMain : public QMainWindow {
    Q_OBJECT
public:
    // `where` names the settings file, the log file and the default directories.
    explicit TfrmMain(const Places& where, QWidget* parent = nullptr);
    ~TfrmMain() override;
    TfrmMain(const TfrmMain&) = delete;
    TfrmMain& operator=(const TfrmMain&) = delete;

    // The other forms, created after this one.
    void setForms(TfrmAbout* about, TfrmResizeCfg* resizeCfg, TfrmSettings* settings, TfrmLog* log);

    void applySettings();
    void refreshListCount();
    // Dropped local files and folders, in the order given.
    void addDroppedPaths(const std::vector<std::string>& paths);
    // Files and folders from the command line: added as if dropped, once start-up has applied
    // the settings.
    void addAfterStartup(std::vector<std::string> paths);

    SourceList& sourceList() { return *list; }
    ThreadWorker& threadWorker() { return *worker; }
    RunContext& context() { return runContext; }

    // Files a later start of the program handed to this window: added, the window raised.
    void receiveHandedFiles(std::vector<std::string> paths);

    // The end of the session (SIGTERM, SIGINT): closes without asking anything.
    void endSession();
    // True while rows that "Start conversion" queued are still being worked on.
    bool conversionRunning() const;

public slots:
    void btnStartConversionClick();
    void actStartConversionExecute();
    void actStopConversionExecute();
    void miAddSourceFileClick();
    void miAddSourceFolderClick();
    void miOpenTmpDirectoryClick();
    void miOpenOutputDirectoryClick();
    void actShowLogExecute();
    void actShowSettingsExecute();
    void actShowAboutExecute();
    void miResizeClick();
    void miRemoveFileClick();
    void miDeleteSourceFilesClick();
    void miClearConvertedClick();
    void miConvertAgainClick();
    void miStopFileClick();
    void miMoveUpClick();
    void miMoveDownClick();
    void tmrRefreshStateViewTimer();
    void tmrStartupTimer();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    // The selected row's failure on the details label's one line.
    void showDetails();

private:
    // Said when the settings file could not be written on the way out; true lets the window close.
    bool settingsMayBeLost();
    void buildControls();
    void buildMenus();
    void formCreate();
    void stopWorker();
    void refreshRunState();
    // Enables the row commands that would do something for the selection; the current row's failure.
    void refreshRowCommands();
    // A conversion run has ended: the notification, the sound and the urgency hint.
    void runEnded(const RunControl::RunEnd& end);
    void fitColumns();
    // The column widths and order of the settings, and back.
    void restoreColumns();
    void saveColumns();
    void openDirectory(const std::string& dir);
    void moveSelection(int step);
    void moveRowsTo(const std::vector<std::size_t>& rows, std::size_t before);
    std::vector<std::size_t> selectedRows() const;
    int showMessage(int icon, const QString& text, int buttons, int defaultButton);

    Places where;
    // What this window's runs share: tools, slots, temporary directories (outlives the worker).
    // The tools are this process's, whatever places the window's files have.
    RunContext runContext;
    std::vector<std::string> startupPaths;
    std::unique_ptr<CompletionSound> sound;
    std::unique_ptr<ThreadWorker> worker;
    std::unique_ptr<SourceList> list;
    bool firstShow = true;
    // The settings file existed but was not INI text or could not be read: told once shown.
    bool settingsUnreadable = false;
    bool askBeforeClose = true;
    // Start, stop, the run's end and figures; made after the list, gone before it.
    std::unique_ptr<RunControl> control;
    bool buttonStops = false;  // the button shows "Stop conversion"
    bool columnsSizedByUser = false;
    bool fittingColumns = false;
    // The least width of the Status column: its widest text so far on a bar.
    int statusWidth = 0;
    // The widths of the working rows' texts measured so far: most stay the same from one tick to
    // the next, and shaping each anew cost a tick milliseconds with thousands of rows.
    std::unordered_map<std::string, int> statusTextWidths;
    int statusTextWidthsFor = -1;  // the widest text's width when they were measured

    TfrmAbout* frmAbout = nullptr;
    TfrmResizeCfg* frmResizeCfg = nullptr;
    TfrmSettings* frmSettings = nullptr;
    TfrmLog* frmLog = nullptr;

    SourceListModel* model = nullptr;
    QTableView* lvInput = nullptr;
    QWidget* pnlBottom = nullptr;
    QPushButton* btnStartConversion = nullptr;
    QLabel* lblTotals = nullptr;
    QLabel* lblDetails = nullptr;
    QString detailsText;
    QLabel* lblEmptyHint = nullptr;
    QAction* miResize = nullptr;
    QAction* miStopFile = nullptr;
    QAction* miRemoveFile = nullptr;
    QAction* miMoveUp = nullptr;
    QAction* miMoveDown = nullptr;
    QAction* miClearConverted = nullptr;
    QLabel* lblTimeLeft = nullptr;
    QProgressBar* pbRun = nullptr;
    QAction* actStartConversion = nullptr;
    QAction* actStopConversion = nullptr;
    QMenu* popupInput = nullptr;
    QFileDialog* dlgOpen = nullptr;
    QFileDialog* dlgOpenFolder = nullptr;
    QTimer* tmrRefreshStateView = nullptr;
    QTimer* tmrStartup = nullptr;
};
