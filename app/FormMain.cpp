#include "app/FormMain.h"

#include <QAbstractTableModel>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QTableView>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>
#include <utility>

#include "app/ApplySettings.h"
#include "app/CompletionSound.h"
#include "log/Log.h"
#include "log/LogUnit.h"
#include "pipeline/Job.h"
#include "settings/FormResizeCfg.h"
#include "settings/FormSettings.h"
#include "support/FormAbout.h"
#include "worker/ThreadWorker.h"

namespace {

// The window's title at rest and the title of its message boxes; during a run refreshRunState puts
// the progress behind it.
const QString caption = QStringLiteral("Inkfold");

// Paths are held as bytes in std::string; this decodes them as Qt decodes file names, for texts
// and for Qt calls that take a QString.
QString fromNative(const std::string& text) { return QFile::decodeName(QByteArray::fromStdString(text)); }

}  // namespace

// The rows as the table sees them: texts come from the list core when a cell is painted;
// nothing is stored here but the row count the window last set.
class SourceListModel : public QAbstractTableModel {
public:
    explicit SourceListModel(const SourceList& sourceList, QObject* parent)
        : QAbstractTableModel(parent), list(sourceList)
    {
    }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override { return parent.isValid() ? 0 : count; }
    int columnCount(const QModelIndex& parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : ColumnCount;
    }

    QVariant data(const QModelIndex& index, int role) const override
    {
        if (role != Qt::DisplayRole || !index.isValid())
            return {};
        const auto row = static_cast<std::size_t>(index.row());
        if (row >= list.sourceFileRows.size())
            return {};
        return fromNative(cellText(*list.sourceFileRows[row], index.column()));
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < ColumnCount)
            return QString::fromUtf8(listColumns[static_cast<std::size_t>(section)].caption);
        return QAbstractTableModel::headerData(section, orientation, role);
    }

    Qt::ItemFlags flags(const QModelIndex& index) const override
    {
        return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
    }

    // Sets the row count to the list's. A grown list keeps the selection; a shrunk one starts afresh,
    // because rows were taken out from anywhere.
    void setCount(int rows)
    {
        if (rows > count) {
            beginInsertRows(QModelIndex(), count, rows - 1);
            count = rows;
            endInsertRows();
        } else if (rows < count) {
            beginResetModel();
            count = rows;
            endResetModel();
        }
    }

private:
    const SourceList& list;
    int count = 0;
};

TfrmMain::TfrmMain(const Places& filePlaces, QWidget* parent)
    : QMainWindow(parent), where(filePlaces), sound(std::make_unique<CompletionSound>())
{
    CompletionSound* player = sound.get();
    worker = std::make_unique<ThreadWorker>(&appSettings.playSoundWhenDone, [player] { player->play(); });
    list = std::make_unique<SourceList>(*worker, appSettings);
    list->rowsChanged = [this] { refreshListCount(); };

    buildControls();
    setAcceptDrops(true);
    formCreate();
}

// After a normal close the worker is gone already and stopWorker returns at once. A window
// destroyed without being closed stops it here, before the log it may still print to is destroyed.
TfrmMain::~TfrmMain()
{
    stopWorker();
    // The log window has taken itself off the log before this point (it is destroyed first).
    CSingleton<CLog>::Destroy();
}

// Pointers may be null; the methods that use these windows test for it first.
void TfrmMain::setForms(TfrmAbout* about, TfrmResizeCfg* resizeCfg, TfrmSettings* settings, TfrmLog* log)
{
    frmAbout = about;
    frmResizeCfg = resizeCfg;
    frmSettings = settings;
    frmLog = log;
}

void TfrmMain::buildControls()
{
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(caption);
    QFont font(QStringLiteral("Tahoma"));
    font.setPointSize(8);
    setFont(font);

    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    lvInput = new QTableView(central);
    lvInput->setObjectName(QStringLiteral("lvInput"));
    model = new SourceListModel(*list, lvInput);
    lvInput->setModel(model);
    lvInput->setSelectionBehavior(QAbstractItemView::SelectRows);
    lvInput->setSelectionMode(QAbstractItemView::ExtendedSelection);
    lvInput->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lvInput->setShowGrid(false);
    lvInput->setWordWrap(false);
    lvInput->verticalHeader()->hide();
    lvInput->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    lvInput->verticalHeader()->setDefaultSectionSize(lvInput->fontMetrics().height() + 4);
    lvInput->horizontalHeader()->setHighlightSections(false);
    lvInput->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    for (std::size_t i = 0; i < listColumns.size(); ++i)
        if (listColumns[i].width > 0)
            lvInput->horizontalHeader()->resizeSection(static_cast<int>(i), listColumns[i].width);
    lvInput->setContextMenuPolicy(Qt::CustomContextMenu);
    layout->addWidget(lvInput);

    pnlBottom = new QWidget(central);
    pnlBottom->setObjectName(QStringLiteral("pnlBottom"));
    pnlBottom->setFixedHeight(39);
    btnStartConversion = new QPushButton(QStringLiteral("Start conversion"), pnlBottom);
    btnStartConversion->setObjectName(QStringLiteral("btnStartConversion"));
    auto* bottom = new QHBoxLayout(pnlBottom);
    bottom->setContentsMargins(8, 6, 8, 6);
    bottom->addWidget(btnStartConversion);
    bottom->addStretch();
    layout->addWidget(pnlBottom);
    setCentralWidget(central);
    connect(btnStartConversion, &QPushButton::clicked, this, &TfrmMain::btnStartConversionClick);

    auto action = [this](QMenu* menu, const char* name, const char* text, void (TfrmMain::*handler)()) {
        QAction* item = menu->addAction(QString::fromUtf8(text));
        item->setObjectName(QString::fromUtf8(name));
        connect(item, &QAction::triggered, this, handler);
        return item;
    };
    QMenu* file = menuBar()->addMenu(QStringLiteral("File"));
    action(file, "miAddSourceFile", "Add source file (cbr, cbz, ...)", &TfrmMain::miAddSourceFileClick);
    file->addSeparator();
    action(file, "miOpenTmpDirectory", "Open tmp directory", &TfrmMain::miOpenTmpDirectoryClick);
    action(file, "miOpenOutputDirectory", "Open output directory", &TfrmMain::miOpenOutputDirectoryClick);
    file->addSeparator();
    QAction* exit = file->addAction(QStringLiteral("Exit"));
    exit->setObjectName(QStringLiteral("miExit"));
    connect(exit, &QAction::triggered, this, &QWidget::close);
    action(menuBar()->addMenu(QStringLiteral("View")), "actShowLog", "Log", &TfrmMain::actShowLogExecute);
    action(menuBar()->addMenu(QStringLiteral("Configuration")), "actShowSettings", "Settings",
           &TfrmMain::actShowSettingsExecute);
    action(menuBar()->addMenu(QStringLiteral("Help")), "actShowAbout", "About", &TfrmMain::actShowAboutExecute);

    popupInput = new QMenu(this);
    popupInput->setObjectName(QStringLiteral("popupInput"));
    action(popupInput, "miResize", "Resize...", &TfrmMain::miResizeClick);
    popupInput->addSeparator();
    action(popupInput, "miRemoveFile", "Remove file(s) from list", &TfrmMain::miRemoveFileClick);
    action(popupInput, "miDeleteSourceFiles", "Delete source file(s)", &TfrmMain::miDeleteSourceFilesClick);
    action(popupInput, "miClearConverted", "Clear converted from list", &TfrmMain::miClearConvertedClick);
    connect(lvInput, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { popupInput->popup(lvInput->viewport()->mapToGlobal(at)); });

    dlgOpen = new QFileDialog(this);
    dlgOpen->setObjectName(QStringLiteral("dlgOpen"));

    tmrRefreshStateView = new QTimer(this);
    tmrRefreshStateView->setObjectName(QStringLiteral("tmrRefreshStateView"));
    tmrRefreshStateView->setInterval(200);
    connect(tmrRefreshStateView, &QTimer::timeout, this, &TfrmMain::tmrRefreshStateViewTimer);
    tmrRefreshStateView->start();

    tmrStartup = new QTimer(this);
    tmrStartup->setObjectName(QStringLiteral("tmrStartup"));
    tmrStartup->setInterval(100);
    connect(tmrStartup, &QTimer::timeout, this, &TfrmMain::tmrStartupTimer);
    tmrStartup->start();

    resize(928, 399);
}

void TfrmMain::formCreate()
{
    ScreenSize screen;
    if (const QScreen* primary = QGuiApplication::primaryScreen()) {
        screen.width = primary->size().width();
        screen.height = primary->size().height();
    }
    appSettings.Read(where.settingsFile, screen);
    resize(appSettings.appWidth, appSettings.appHeight);
    move(appSettings.appPositionX, appSettings.appPositionY);
    if (appSettings.maximized)
        setWindowState(windowState() | Qt::WindowMaximized);
}

void TfrmMain::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (event->spontaneous())
        return;
    if (firstShow) {
        firstShow = false;
        if (frmLog != nullptr) {
            frmLog->setMaxLines(appSettings.maxUiLogLines);
            frmLog->connectToLog();
        }
    }
    CSingleton<CLog>::Instance()->Print("Application started");
}

// The settings come first, because they set the directories that the files added next will use.
void TfrmMain::tmrStartupTimer()
{
    tmrStartup->stop();
    applySettings();
    // Exchanging the paths leaves the member empty, so the startup files are added once.
    addDroppedPaths(std::exchange(startupPaths, {}));
}

// Files that arrive before the startup timer has fired wait in startupPaths, behind those already
// there; adding them at once would put them in the list before the settings are applied.
void TfrmMain::addAfterStartup(std::vector<std::string> paths)
{
    if (tmrStartup->isActive())
        startupPaths.insert(startupPaths.end(), paths.begin(), paths.end());
    else
        addDroppedPaths(paths);
}

// Used at startup and after the settings dialog, so it has to work on a window that is already
// visible as well as on a new one.
void TfrmMain::applySettings()
{
    const bool onTop = appSettings.alwaysOnTop;
    // The flag is touched only when it differs, since changing it hides the window and makes it
    // flicker.
    if (windowFlags().testFlag(Qt::WindowStaysOnTopHint) != onTop) {
        // Has to be read before the flag changes, as the window is hidden afterwards and would
        // seem never to have been shown.
        const bool visible = isVisible();
        setWindowFlag(Qt::WindowStaysOnTopHint, onTop);
        if (visible)
            show();  // a changed window flag hides the window
    }
    if (frmLog != nullptr)
        frmLog->setMaxLines(appSettings.maxUiLogLines);
    applyCoreSettings(appSettings, where);
}

void TfrmMain::stopWorker()
{
    if (!worker)
        return;
    worker->abortRequested = true;
    worker->requestStop();
    // Only here does the window wait for the worker: the running stage ends, the rest is dropped.
    while (worker->runState.load() != WorkerIdle)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    worker.reset();
}

void TfrmMain::closeEvent(QCloseEvent* event)
{
    appSettings.maximized = isMaximized();
    if (!appSettings.maximized) {
        appSettings.appWidth = width();
        appSettings.appHeight = height();
        appSettings.appPositionY = y();
        appSettings.appPositionX = x();
    }
    // An installed copy keeps its settings in the user's configuration directory, made on first use.
    if (!where.portable)
        makeDirectoryTree(std::filesystem::path(where.settingsFile).parent_path().string());
    appSettings.Write(where.settingsFile);
    stopWorker();
    tmrRefreshStateView->stop();
    event->accept();
}

void TfrmMain::refreshListCount()
{
    model->setCount(static_cast<int>(list->sourceFileRows.size()));
    lvInput->viewport()->update();
}

void TfrmMain::tmrRefreshStateViewTimer()
{
    list->applyDefaultResize();
    // The view asks for fresh texts of the visible rows only.
    lvInput->viewport()->update();
}

void TfrmMain::addDroppedPaths(const std::vector<std::string>& paths)
{
    for (const std::string& path : paths)
        list->addDroppedPath(path);
}

void TfrmMain::dragEnterEvent(QDragEnterEvent* event)
{
    // A drag that is not accepted here never reaches dropEvent.
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void TfrmMain::dropEvent(QDropEvent* event)
{
    std::vector<std::string> paths;
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile())
            paths.push_back(QFile::encodeName(url.toLocalFile()).toStdString());
    if (paths.empty())
        return;
    event->acceptProposedAction();
    addDroppedPaths(paths);
}

void TfrmMain::miAddSourceFileClick()
{
    dlgOpen->setFileMode(QFileDialog::ExistingFiles);
    dlgOpen->setAcceptMode(QFileDialog::AcceptOpen);
    const QStringList filters{
        QStringLiteral("Comic book files (*.cbz, *.cbr, *.cb7, *.cbt, *.pdf) (*.cbz *.cbr *.cb7 *.cbt *.pdf)"),
        QStringLiteral("All files (*)")};
    dlgOpen->setNameFilters(filters);
    dlgOpen->selectNameFilter(filters.front());
    if (dlgOpen->exec() != QDialog::Accepted)
        return;
    for (const QString& file : dlgOpen->selectedFiles())
        list->addSourceFile(QFile::encodeName(file).toStdString());
}

void TfrmMain::btnStartConversionClick() { list->startConversion(); }

void TfrmMain::miOpenTmpDirectoryClick()
{
    QDesktopServices::openUrl(QUrl::fromLocalFile(fromNative(tmpRootDirectory)));
}

void TfrmMain::miOpenOutputDirectoryClick()
{
    QDesktopServices::openUrl(QUrl::fromLocalFile(fromNative(currentJobPaths().outDir)));
}

void TfrmMain::actShowLogExecute()
{
    if (frmLog == nullptr)
        return;
    // A log window that is already open is only brought to the front.
    if (!frmLog->isVisible())
        frmLog->show();
    frmLog->raise();
    frmLog->activateWindow();
}

void TfrmMain::actShowSettingsExecute()
{
    if (frmSettings != nullptr) {
        // The dialog gets a pointer to the window's own settings, not a copy, and they are applied
        // below whatever way it was closed.
        frmSettings->settings = &appSettings;
        frmSettings->exec();
    }
    applySettings();
}

void TfrmMain::actShowAboutExecute()
{
    if (frmAbout != nullptr)
        frmAbout->exec();
}

// Qt returns the rows in the order they were selected. Callers need them ascending: they take
// front and back as the first and last row, and set_difference demands sorted input.
std::vector<std::size_t> TfrmMain::selectedRows() const
{
    std::vector<std::size_t> rows;
    for (const QModelIndex& index : lvInput->selectionModel()->selectedRows())
        rows.push_back(static_cast<std::size_t>(index.row()));
    std::sort(rows.begin(), rows.end());
    return rows;
}

// Returns the button pressed. Passing NoButton as the default leaves that choice to Qt.
int TfrmMain::showMessage(int icon, const QString& text, int buttons, int defaultButton)
{
    QMessageBox box(static_cast<QMessageBox::Icon>(icon), caption, text,
                    static_cast<QMessageBox::StandardButtons>(buttons), this);
    if (defaultButton != QMessageBox::NoButton)
        box.setDefaultButton(static_cast<QMessageBox::StandardButton>(defaultButton));
    return box.exec();
}

void TfrmMain::miResizeClick()
{
    const std::vector<std::size_t> rows = selectedRows();
    if (rows.empty() || frmResizeCfg == nullptr)
        return;
    SourceFile& first = *list->sourceFileRows[rows.front()];
    frmResizeCfg->cfg = first.resize;
    if (frmResizeCfg->exec() != QDialog::Accepted)
        return;
    for (std::size_t row : rows)
        list->sourceFileRows[row]->resize = frmResizeCfg->cfg;
    lvInput->viewport()->update();
}

void TfrmMain::miClearConvertedClick()
{
    if (!list->workerIdle()) {
        showMessage(QMessageBox::NoIcon, QStringLiteral("Cannot modify list while converting"), QMessageBox::Ok,
                    QMessageBox::NoButton);
        return;
    }
    tmrRefreshStateView->stop();
    list->clearConverted();
    tmrRefreshStateView->start();
}

void TfrmMain::miRemoveFileClick()
{
    if (!list->workerIdle()) {
        showMessage(QMessageBox::NoIcon, QStringLiteral("Cannot modify list while converting"), QMessageBox::Ok,
                    QMessageBox::NoButton);
        return;
    }
    tmrRefreshStateView->stop();
    list->removeFiles(selectedRows());
    tmrRefreshStateView->start();
}

void TfrmMain::miDeleteSourceFilesClick()
{
    const std::vector<std::size_t> rows = selectedRows();
    if (rows.empty()) {
        showMessage(QMessageBox::NoIcon, QStringLiteral("No files selected"), QMessageBox::Ok, QMessageBox::NoButton);
        return;
    }
    if (showMessage(QMessageBox::Warning, QStringLiteral("Delete %1 file(s)?").arg(rows.size()),
                    QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes)
        return;
    const int deleted = list->deleteSourceFiles(rows, [this](const SourceFile&) {
        showMessage(QMessageBox::NoIcon, QStringLiteral("Cannot delete file that is unpacking right now, skipping"),
                    QMessageBox::Ok, QMessageBox::NoButton);
    });
    showMessage(QMessageBox::Information, QStringLiteral("Deleted %1 file(s)").arg(deleted), QMessageBox::Ok,
                QMessageBox::NoButton);
}
