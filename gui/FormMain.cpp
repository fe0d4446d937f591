// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/FormMain.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QDesktopServices>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionHeader>
#include <QStatusBar>
#include <QTableView>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>
#include <chrono>
#include <filesystem>
#include <utility>

#include "gui/CompletionSound.h"
#include "gui/DesktopNotice.h"
#include "gui/DirectoryHandler.h"
#include "gui/FitToScreen.h"
#include "gui/FormAbout.h"
#include "gui/FormResizeCfg.h"
#include "gui/FormSettings.h"
#include "gui/LocalNames.h"
#include "gui/LogUnit.h"
#include "gui/SourceListModel.h"
#include "gui/StatusDelegate.h"
#include "gui/Texts.h"
#include "gui/Trash.h"
#include "list/ApplySettings.h"
#include "log/Log.h"
#include "pipeline/InputKinds.h"
#include "pipeline/Job.h"
#include "worker/ThreadWorker.h"

Settings appSettings;

namespace {

const QString caption = texts::caption();

QString fromNative(const std::string& text) { return QFile::decodeName(QByteArray::fromStdString(text)); }

}  // namespace

TfrmMain::TfrmMain(const Places& filePlaces, QWidget* parent)
    : QMainWindow(parent), where(filePlaces), sound(std::make_unique<CompletionSound>())
{
    // The window plays the sound itself when a conversion ends: the worker's queue also runs dry
    // after merely adding files.
    worker = std::make_unique<ThreadWorker>(runContext);
    list = std::make_unique<SourceList>(*worker, appSettings);
    control = std::make_unique<RunControl>(*list, *worker);
    list->rowsChanged = [this] { refreshListCount(); };

    buildControls();
    setAcceptDrops(true);
    formCreate();
}

TfrmMain::~TfrmMain() { stopWorker(); }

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

    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    lvInput = new QTableView(central);
    lvInput->setObjectName(QStringLiteral("lvInput"));
    model = new SourceListModel(*list, lvInput, lvInput);
    lvInput->setModel(model);
    lvInput->setItemDelegateForColumn(ColumnStatus, new StatusDelegate(lvInput));
    lvInput->setSelectionBehavior(QAbstractItemView::SelectRows);
    lvInput->setSelectionMode(QAbstractItemView::ExtendedSelection);
    lvInput->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lvInput->setTabKeyNavigation(false);
    // Rows are put in order by dragging them, as with Move up and Move down; files dragged in
    // from outside go past the view to the window, which adds them.
    lvInput->setDragEnabled(true);
    lvInput->setAcceptDrops(true);
    lvInput->setDragDropMode(QAbstractItemView::DragDrop);
    lvInput->setDragDropOverwriteMode(false);
    lvInput->setDefaultDropAction(Qt::MoveAction);
    lvInput->setDropIndicatorShown(true);
    model->rowsDropped = [this](const std::vector<std::size_t>& rows, std::size_t before) { moveRowsTo(rows, before); };
    lvInput->setShowGrid(false);
    lvInput->setWordWrap(false);
    lvInput->verticalHeader()->hide();
    lvInput->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    lvInput->verticalHeader()->setDefaultSectionSize(lvInput->fontMetrics().height() + 4);
    QHeaderView* header = lvInput->horizontalHeader();
    header->setHighlightSections(false);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    header->setMinimumSectionSize(24);
    header->setSectionsMovable(true);
    connect(header, &QHeaderView::sectionMoved, this, [this] {
        if (!fittingColumns)
            columnsSizedByUser = true;
    });
    statusWidth = StatusDelegate::widthFor(lvInput, texts::statusColumnWidest());
    fitColumns();
    // Once the user has sized a column by hand, the window leaves the widths to the user.
    connect(header, &QHeaderView::sectionResized, this, [this] {
        // The header also resizes sections by itself; only a drag with the mouse is the user's.
        if (!fittingColumns && QGuiApplication::mouseButtons() != Qt::NoButton)
            columnsSizedByUser = true;
    });
    // The viewport's own size is the room the columns share (the view's includes the header and frame).
    lvInput->viewport()->installEventFilter(this);
    lvInput->setContextMenuPolicy(Qt::CustomContextMenu);
    lvInput->setAccessibleName(QStringLiteral("Comic books"));
    layout->addWidget(lvInput);
    // What to do first, in the empty list.
    lblEmptyHint = new QLabel(texts::emptyListHint(), lvInput->viewport());
    lblEmptyHint->setObjectName(QStringLiteral("lblEmptyHint"));
    lblEmptyHint->setAlignment(Qt::AlignCenter);
    lblEmptyHint->setWordWrap(true);
    lblEmptyHint->setEnabled(false);
    lblEmptyHint->setAttribute(Qt::WA_TransparentForMouseEvents);

    pnlBottom = new QWidget(central);
    pnlBottom->setObjectName(QStringLiteral("pnlBottom"));
    btnStartConversion = new QPushButton(texts::startConversion(), pnlBottom);
    btnStartConversion->setObjectName(QStringLiteral("btnStartConversion"));
    auto* bottom = new QHBoxLayout(pnlBottom);
    bottom->setContentsMargins(8, 6, 8, 6);
    bottom->addWidget(btnStartConversion);
    // The selected row's failure, where the user looks, not only in a tooltip.
    lblDetails = new QLabel(pnlBottom);
    lblDetails->setObjectName(QStringLiteral("lblDetails"));
    lblDetails->setTextInteractionFlags(Qt::TextSelectableByMouse);
    lblDetails->setAccessibleName(QStringLiteral("Details of the selected book"));
    lblDetails->setMinimumWidth(0);
    lblDetails->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // One line always, so that selecting another row never moves the list: a longer reason is
    // cut to the label's width and read whole in its tooltip and accessible description.
    lblDetails->setWordWrap(false);
    lblDetails->setTextFormat(Qt::PlainText);
    lblDetails->installEventFilter(this);
    bottom->addWidget(lblDetails, 1);
    layout->addWidget(pnlBottom);
    setCentralWidget(central);
    connect(btnStartConversion, &QPushButton::clicked, this, &TfrmMain::btnStartConversionClick);

    statusBar()->setObjectName(QStringLiteral("sbTotals"));
    pbRun = new QProgressBar(this);
    pbRun->setObjectName(QStringLiteral("pbRun"));
    pbRun->setAccessibleName(QStringLiteral("Pages converted in this run"));
    pbRun->setFormat(texts::runBarFormat());
    pbRun->setTextVisible(true);
    pbRun->setMinimumWidth(pbRun->fontMetrics().horizontalAdvance(texts::runBarWidest()) + 24);
    pbRun->hide();
    statusBar()->addWidget(pbRun);
    lblTimeLeft = new QLabel(this);
    lblTimeLeft->setObjectName(QStringLiteral("lblTimeLeft"));
    lblTimeLeft->hide();
    statusBar()->addWidget(lblTimeLeft);
    lblTotals = new QLabel(this);
    lblTotals->setObjectName(QStringLiteral("lblTotals"));
    statusBar()->addWidget(lblTotals, 1);

    buildMenus();

    dlgOpen = new QFileDialog(this);
    dlgOpen->setObjectName(QStringLiteral("dlgOpen"));
    // The filter reads as its name; the case-blind patterns behind it still filter.
    dlgOpen->setOption(QFileDialog::HideNameFilterDetails);
    dlgOpenFolder = new QFileDialog(this);
    dlgOpenFolder->setObjectName(QStringLiteral("dlgOpenFolder"));
    dlgOpenFolder->setFileMode(QFileDialog::Directory);
    dlgOpenFolder->setOption(QFileDialog::ShowDirsOnly);
    dlgOpenFolder->setAcceptMode(QFileDialog::AcceptOpen);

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
    refreshRunState();
    connect(lvInput->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { refreshRowCommands(); });
    connect(lvInput->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] { refreshRowCommands(); });
    lvInput->setFocus();
}

void TfrmMain::buildMenus()
{
    auto action = [this](QMenu* menu, const char* name, const char* text, void (TfrmMain::*handler)(),
                         const QList<QKeySequence>& keys = {}) {
        QAction* item = menu->addAction(QString::fromUtf8(text));
        item->setObjectName(QString::fromUtf8(name));
        item->setShortcuts(keys);
        connect(item, &QAction::triggered, this, handler);
        return item;
    };
    QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
    action(file, "miAddSourceFile", "&Add source file (cbr, cbz, ...)...", &TfrmMain::miAddSourceFileClick,
           QKeySequence::keyBindings(QKeySequence::Open));
    // The file dialog chooses files only; a library is a folder, and not every desktop has a file manager to drag from.
    action(file, "miAddSourceFolder", "Add &folder...", &TfrmMain::miAddSourceFolderClick,
           {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O)});
    file->addSeparator();
    actStartConversion = action(file, "actStartConversion", "&Start conversion", &TfrmMain::actStartConversionExecute,
                                {QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)});
    actStopConversion = action(file, "actStopConversion", "S&top conversion", &TfrmMain::actStopConversionExecute,
                               {QKeySequence(Qt::Key_Escape)});
    file->addSeparator();
    action(file, "miOpenTmpDirectory", "Open t&mp directory", &TfrmMain::miOpenTmpDirectoryClick);
    action(file, "miOpenOutputDirectory", "Open &output directory", &TfrmMain::miOpenOutputDirectoryClick);
    file->addSeparator();
    QAction* exit = file->addAction(QStringLiteral("E&xit"));
    exit->setObjectName(QStringLiteral("miExit"));
    exit->setShortcuts(QKeySequence::Quit);
    connect(exit, &QAction::triggered, this, &QWidget::close);
    action(menuBar()->addMenu(QStringLiteral("&View")), "actShowLog", "&Log", &TfrmMain::actShowLogExecute,
           {QKeySequence(Qt::CTRL | Qt::Key_L)});
    action(menuBar()->addMenu(QStringLiteral("&Configuration")), "actShowSettings", "&Settings...",
           &TfrmMain::actShowSettingsExecute, {QKeySequence(Qt::CTRL | Qt::Key_Comma)});
    action(menuBar()->addMenu(QStringLiteral("&Help")), "actShowAbout", "&About", &TfrmMain::actShowAboutExecute,
           {QKeySequence(Qt::Key_F1)});

    popupInput = new QMenu(this);
    popupInput->setObjectName(QStringLiteral("popupInput"));
    miResize = action(popupInput, "miResize", "&Resize...", &TfrmMain::miResizeClick);
    miStopFile = action(popupInput, "miStopFile", "S&top this book", &TfrmMain::miStopFileClick);
    popupInput->addSeparator();
    QAction* up = miMoveUp = action(popupInput, "miMoveUp", "Move &up", &TfrmMain::miMoveUpClick,
                                    {QKeySequence(Qt::ALT | Qt::Key_Up)});
    QAction* down = miMoveDown = action(popupInput, "miMoveDown", "Move do&wn", &TfrmMain::miMoveDownClick,
                                        {QKeySequence(Qt::ALT | Qt::Key_Down)});
    popupInput->addSeparator();
    QAction* remove = miRemoveFile = action(popupInput, "miRemoveFile", "R&emove file(s) from list",
                                            &TfrmMain::miRemoveFileClick, {QKeySequence(Qt::Key_Delete)});
    action(popupInput, "miDeleteSourceFiles", "&Delete source file(s)", &TfrmMain::miDeleteSourceFilesClick);
    miClearConverted = action(popupInput, "miClearConverted", "&Clear converted from list",
                              &TfrmMain::miClearConvertedClick);
    action(popupInput, "miConvertAgain", "Con&vert again", &TfrmMain::miConvertAgainClick);
    popupInput->addSeparator();
    QAction* selectAll = popupInput->addAction(QStringLiteral("Select &all"));
    selectAll->setObjectName(QStringLiteral("miSelectAll"));
    selectAll->setShortcuts(QKeySequence::SelectAll);
    connect(selectAll, &QAction::triggered, lvInput, &QAbstractItemView::selectAll);
    // The list's keys work while it has the focus, also with its menu closed.
    for (QAction* key : {remove, selectAll, up, down}) {
        key->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        lvInput->addAction(key);
    }
    connect(lvInput, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { popupInput->popup(lvInput->viewport()->mapToGlobal(at)); });
}

bool TfrmMain::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == lvInput->viewport() && event->type() == QEvent::Resize) {
        fitColumns();
        lblEmptyHint->setGeometry(lvInput->viewport()->rect());
    }
    if (watched == lblDetails && event->type() == QEvent::Resize)
        showDetails();
    return QMainWindow::eventFilter(watched, event);
}

void TfrmMain::fitColumns()
{
    if (columnsSizedByUser)
        return;
    QHeaderView* header = lvInput->horizontalHeader();
    const int available = lvInput->viewport()->width();
    std::vector<int> widths;
    std::vector<int> least;
    int natural = 0;
    for (std::size_t i = 0; i < listColumns.size(); ++i) {
        widths.push_back(listColumns[i].width > 0 ? listColumns[i].width : header->defaultSectionSize());
        // The header's own measure of its caption (margins and all), so no fitted width cuts it.
        QStyleOptionHeader caption;
        caption.initFrom(header);
        caption.section = static_cast<int>(i);
        caption.text = QString::fromUtf8(listColumns[i].caption);
        caption.fontMetrics = header->fontMetrics();
        least.push_back(
            std::max(header->style()->sizeFromContents(QStyle::CT_HeaderSection, &caption, QSize(), header).width(),
                     header->fontMetrics().horizontalAdvance(caption.text) + 14));
        // A default width narrower than the caption would cut it when the window has room to spare.
        widths.back() = std::max(widths.back(), least.back());
        // The widest stage with its count stays whole on the Status bar, whatever the font.
        if (i == ColumnStatus) {
            least.back() = std::max(least.back(), statusWidth);
            widths.back() = std::max(widths.back(), least.back());
        }
        natural += widths.back();
    }
    if (available > natural) {
        // Room to spare goes to the file names.
        widths[ColumnSourceFile] += available - natural;
    } else if (available > 0) {
        // The columns share a narrow window, none narrower than its caption, so all nine stay in view.
        int sum = 0;
        for (std::size_t i = 0; i < widths.size(); ++i) {
            widths[i] = std::max(least[i], widths[i] * available / natural);
            sum += widths[i];
        }
        widths[ColumnSourceFile] = std::max(least[ColumnSourceFile], widths[ColumnSourceFile] - (sum - available));
    }
    fittingColumns = true;
    for (std::size_t i = 0; i < widths.size(); ++i)
        header->resizeSection(static_cast<int>(i), widths[i]);
    fittingColumns = false;
}

void TfrmMain::formCreate()
{
    ScreenSize screen;
    if (const QScreen* primary = QGuiApplication::primaryScreen()) {
        // The room a window has: panels and docks take their share of the screen.
        screen.width = primary->availableGeometry().width();
        screen.height = primary->availableGeometry().height();
    }
    settingsUnreadable = !appSettings.Read(where.settingsFile, screen);
    resize(appSettings.appWidth, appSettings.appHeight);
    move(appSettings.appPositionX, appSettings.appPositionY);
    restoreColumns();

    if (appSettings.maximized)
        setWindowState(windowState() | Qt::WindowMaximized);
}

namespace {

std::string numberText(const std::vector<int>& numbers)
{
    std::string text;
    for (int number : numbers)
        text += (text.empty() ? "" : ",") + std::to_string(number);
    return text;
}

}  // namespace

void TfrmMain::restoreColumns()
{
    // A list written for another set of columns says nothing about these: the defaults stay.
    QHeaderView* header = lvInput->horizontalHeader();
    const std::vector<int> order = numberList(appSettings.columnOrder);
    const std::vector<int> widths = numberList(appSettings.columnWidths);
    fittingColumns = true;
    if (order.size() == ColumnCount)
        for (int visual = 0; visual < ColumnCount; ++visual)
            header->moveSection(header->visualIndex(order[static_cast<std::size_t>(visual)]), visual);
    if (widths.size() == ColumnCount) {
        columnsSizedByUser = true;
        for (int column = 0; column < ColumnCount; ++column) {
            int width = widths[static_cast<std::size_t>(column)];
            // 0: the width the window gave the column.
            if (width == 0)
                continue;
            width = std::max(width, header->minimumSectionSize());
            if (column == ColumnStatus)
                width = std::max(width, statusWidth);
            header->resizeSection(column, width);
        }
    }
    fittingColumns = false;
}

void TfrmMain::saveColumns()
{
    const QHeaderView* header = lvInput->horizontalHeader();
    std::vector<int> order;
    bool moved = false;
    for (int visual = 0; visual < ColumnCount; ++visual) {
        order.push_back(header->logicalIndex(visual));
        moved = moved || order.back() != visual;
    }
    appSettings.columnOrder = moved ? numberText(order) : std::string();
    // Widths the window fitted by itself are fitted again next time, to the window's size then.
    std::vector<int> widths;
    for (int column = 0; column < ColumnCount; ++column)
        widths.push_back(header->sectionSize(column));
    appSettings.columnWidths = columnsSizedByUser ? numberText(widths) : std::string();
}

void TfrmMain::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (event->spontaneous())
        return;
    if (firstShow) {
        firstShow = false;
        // The size read from the settings was fitted to the screen without the frame, unknown then.
        if (frameGeometry() == geometry())
            new FitWhenFramed(this);
        if (frmLog != nullptr) {
            frmLog->setMaxLines(appSettings.maxUiLogLines);
            frmLog->connectToLog();
        }
        if (settingsUnreadable)
            CSingleton<CLog>::Instance()->Print("Cannot read settings file %s, using the defaults",
                                                where.settingsFile.c_str());
    }
    CSingleton<CLog>::Instance()->Print("Application started");
}

void TfrmMain::tmrStartupTimer()
{
    tmrStartup->stop();
    applySettings();
    addDroppedPaths(std::exchange(startupPaths, {}));
}

void TfrmMain::addAfterStartup(std::vector<std::string> paths)
{
    if (tmrStartup->isActive())
        startupPaths.insert(startupPaths.end(), paths.begin(), paths.end());
    else
        addDroppedPaths(paths);
}

void TfrmMain::applySettings()
{
    const bool onTop = appSettings.alwaysOnTop;
    if (windowFlags().testFlag(Qt::WindowStaysOnTopHint) != onTop) {
        const bool visible = isVisible();
        setWindowFlag(Qt::WindowStaysOnTopHint, onTop);
        if (visible)
            show();  // a changed window flag hides the window
    }
    if (frmLog != nullptr)
        frmLog->setMaxLines(appSettings.maxUiLogLines);
    applyCoreSettings(appSettings, runContext, where);
}

void TfrmMain::stopWorker()
{
    // Each book stopped is named in the log; the window waits here only, bounded.
    control->shutdown(true);
}

void TfrmMain::endSession()
{
    askBeforeClose = false;
    close();
}

void TfrmMain::closeEvent(QCloseEvent* event)
{
    if (askBeforeClose && conversionRunning()) {
        QMessageBox box(QMessageBox::Question, caption, texts::quitWhileRunning(),
                        QMessageBox::Yes | QMessageBox::Cancel, this);
        box.button(QMessageBox::Yes)->setText(texts::quitButton());
        box.setDefaultButton(QMessageBox::Cancel);
        if (box.exec() != QMessageBox::Yes) {
            event->ignore();
            return;
        }
    }
    appSettings.maximized = isMaximized();
    saveColumns();
    if (!appSettings.maximized) {
        appSettings.appWidth = width();
        appSettings.appHeight = height();
        appSettings.appPositionY = y();
        appSettings.appPositionX = x();
    }
    // An installed copy keeps its settings in the user's configuration directory, made on first use.
    if (!where.portable)
        makeDirectoryTree(std::filesystem::path(where.settingsFile).parent_path().string());
    if (!appSettings.Write(where.settingsFile) && !settingsMayBeLost()) {
        event->ignore();
        return;
    }
    stopWorker();
    tmrRefreshStateView->stop();
    event->accept();
}

bool TfrmMain::settingsMayBeLost()
{
    CSingleton<CLog>::Instance()->Print("Could not write the settings to %s", where.settingsFile.c_str());
    // The end of a session cannot wait for an answer: the log line must do.
    if (!askBeforeClose)
        return true;
    QMessageBox box(QMessageBox::Warning, caption,
                    texts::settingsNotWritten(QFile::decodeName(QByteArray::fromStdString(where.settingsFile))),
                    QMessageBox::Yes | QMessageBox::Cancel, this);
    box.button(QMessageBox::Yes)->setText(texts::quitAnywayButton());
    box.setDefaultButton(QMessageBox::Cancel);
    return box.exec() == QMessageBox::Yes;
}

void TfrmMain::refreshListCount()
{
    model->setCount(static_cast<int>(list->sourceFileRows.size()));
    lvInput->viewport()->update();
    refreshRunState();
}

void TfrmMain::tmrRefreshStateViewTimer()
{
    list->applyDefaultResize();
    control->tick();
    // A working row's text stays whole on its bar: a book of thousands of pages widens the column.
    int needed = StatusDelegate::widthFor(lvInput, texts::statusColumnWidest());
    // Another font shows in the widest text's width, which is measured every time.
    if (needed != statusTextWidthsFor || statusTextWidths.size() > 4096) {
        statusTextWidths.clear();
        statusTextWidthsFor = needed;
    }
    for (const SourceFile* r : list->sourceFileRows)
        if (!isAtRest(r->status.load()) || r->stopped.load()) {
            const std::string text = statusText(*r);
            auto [known, added] = statusTextWidths.try_emplace(text, 0);
            if (added)
                known->second = StatusDelegate::widthFor(lvInput, QString::fromStdString(text));
            needed = std::max(needed, known->second);
        }
    if (needed > statusWidth) {
        statusWidth = needed;
        if (lvInput->columnWidth(ColumnStatus) < statusWidth) {
            if (columnsSizedByUser)
                lvInput->setColumnWidth(ColumnStatus, statusWidth);
            else
                fitColumns();
        }
    }
    // The view asks for fresh texts of the visible rows only.
    lvInput->viewport()->update();
    refreshRunState();
}

bool TfrmMain::conversionRunning() const { return control->conversionRunning(); }

void TfrmMain::refreshRunState()
{
    const bool idle = control->idle();

    const SourceList::Totals sum = list->totals();
    const int64_t saved = static_cast<int64_t>(sum.doneInput) - static_cast<int64_t>(sum.doneOutput);
    const double percent = sum.doneInput == 0 ? 0.0
                                              : static_cast<double>(saved) * 100.0 / static_cast<double>(sum.doneInput);
    lblTotals->setText(texts::totals(sum.files, sum.done, sum.failed, sum.waiting, saved, percent));

    QString title = caption;
    const RunControl::Figures run = control->figures(RunControl::Clock::now());
    const bool running = run.running;
    if (running) {
        const auto total = static_cast<int>(std::min<uint64_t>(run.pagesTotal, INT_MAX));
        const auto done = static_cast<int>(std::min<uint64_t>(run.pagesDone, INT_MAX));
        pbRun->setMaximum(std::max(total, 1));
        pbRun->setValue(std::min(done, pbRun->maximum()));
        pbRun->setFormat(texts::runPages(done, total));
        lblTimeLeft->setText(QString::fromStdString(timeLeftText(run.left)));
        // The book being worked on: the ones behind it have ended (done, failed or stopped).
        title = texts::runTitle(caption, run.percent, run.book, run.books);
    }
    if (const std::optional<RunControl::RunEnd> end = control->runEnded())
        runEnded(*end);
    pbRun->setVisible(running);
    lblTimeLeft->setVisible(running);
    if (windowTitle() != title)
        setWindowTitle(title);

    const bool stopping = control->stopping();
    // Books only added are analysed without a Start: the button says what a click would stop.
    const QString button = idle        ? texts::startConversion()
        : stopping                     ? texts::stopping()
        : control->conversionRunning() ? texts::stopConversion()
                                       : texts::stopAnalysis();
    if (btnStartConversion->text() != button)
        btnStartConversion->setText(button);
    buttonStops = !idle;
    // Start is offered only when it would work on something.
    const bool startable = sum.waiting + sum.failed > 0;
    btnStartConversion->setEnabled(!stopping && (!idle || startable));
    actStartConversion->setEnabled(!stopping && startable);
    actStopConversion->setEnabled(!idle && !stopping);
    actStopConversion->setText(idle || stopping || control->conversionRunning() ? texts::stopConversion()
                                                                                : texts::stopAnalysis());
    lblEmptyHint->setVisible(sum.files == 0);
    refreshRowCommands();
}

void TfrmMain::refreshRowCommands()
{
    const std::vector<std::size_t> rows = selectedRows();
    bool restingRow = false;
    bool stoppable = false;
    for (std::size_t row : rows) {
        if (row >= list->sourceFileRows.size())
            continue;
        const bool working = list->rowWorking(row);
        restingRow = restingRow || !working;
        stoppable = stoppable || working || list->sourceFileRows[row]->pendingJobs.load() > 0;
    }
    miResize->setEnabled(restingRow);
    miStopFile->setEnabled(stoppable);
    miRemoveFile->setEnabled(!rows.empty());
    miMoveUp->setEnabled(!rows.empty() && rows.front() > 0);
    miMoveDown->setEnabled(!rows.empty() && rows.back() + 1 < list->sourceFileRows.size());

    // The failure of the current row, in words; also what a screen reader reads for the row.
    QString details;
    const QModelIndex current = lvInput->currentIndex();
    if (current.isValid() && static_cast<std::size_t>(current.row()) < list->sourceFileRows.size()) {
        const SourceFile& r = *list->sourceFileRows[static_cast<std::size_t>(current.row())];
        if (shownStatus(r) == SourceFile::Failed)
            details = texts::bookFailed(fromNative(fileNamePart(r.path)), fromNative(r.failureReason()));
    }
    if (detailsText != details) {
        detailsText = details;
        lblDetails->setToolTip(details);
        lblDetails->setAccessibleDescription(details);
        showDetails();
    }
}

void TfrmMain::showDetails()
{
    QString line = detailsText;
    line.replace(QLatin1Char('\n'), QStringLiteral(" — "));
    const QString shown = lblDetails->fontMetrics().elidedText(line, Qt::ElideRight,
                                                               lblDetails->contentsRect().width());
    if (lblDetails->text() != shown)
        lblDetails->setText(shown);
}

void TfrmMain::runEnded(const RunControl::RunEnd& end)
{
    sendDesktopNotice(texts::runFinishedTitle(), texts::runFinished(end.done, end.failed, end.saved));
    if (appSettings.playSoundWhenDone)
        sound->play();
    if (!isActiveWindow())
        QApplication::alert(this);
}

void TfrmMain::receiveHandedFiles(std::vector<std::string> paths)
{
    addAfterStartup(std::move(paths));
    if (isMinimized())
        showNormal();
    raise();
    activateWindow();
    // A window manager that keeps the focus where it is still marks the window.
    if (!isActiveWindow())
        QApplication::alert(this);
}

void TfrmMain::btnStartConversionClick()
{
    // The click does what the button said when it was pressed, not what the worker has come to
    // since: a worker that just ran dry must not turn "Start conversion" into a stop.
    if (buttonStops)
        actStopConversionExecute();
    else
        actStartConversionExecute();
}

void TfrmMain::actStartConversionExecute()
{
    if (control->start(RunControl::Clock::now()))
        refreshRunState();
}

void TfrmMain::miConvertAgainClick()
{
    if (control->convertAgain(selectedRows(), RunControl::Clock::now()))
        refreshRunState();
}

void TfrmMain::actStopConversionExecute()
{
    if (control->idle() || control->stopping())
        return;
    // Converted pages are kept and the pictures being converted finish: only a running unpack,
    // render or pack is lost (done again next time), and only then does the stop ask.
    QStringList lost;
    for (const SourceFile* r : control->lostByStop())
        lost << fromNative(fileNamePart(r->path));
    if (!lost.isEmpty()) {
        QMessageBox box(QMessageBox::Question, caption, texts::stopAllQuestion(lost),
                        QMessageBox::Yes | QMessageBox::No, this);
        box.button(QMessageBox::Yes)->setText(texts::stopAllButton());
        box.button(QMessageBox::No)->setText(texts::goOnButton());
        box.setDefaultButton(QMessageBox::No);
        if (box.exec() != QMessageBox::Yes)
            return;
    }
    // The running tools are ended on a thread of the control's: the window goes on showing
    // "Stopping..." meanwhile.
    if (control->stopAll())
        refreshRunState();
}

void TfrmMain::addDroppedPaths(const std::vector<std::string>& paths)
{
    for (const std::string& path : paths)
        list->addDroppedPath(path);
}

void TfrmMain::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void TfrmMain::dropEvent(QDropEvent* event)
{
    std::vector<std::string> paths;
    for (const QUrl& url : event->mimeData()->urls())
        if (const std::string path = url.isLocalFile() ? localPathOfUrl(url) : std::string(); !path.empty())
            paths.push_back(path);
    if (paths.empty())
        return;
    event->acceptProposedAction();
    addDroppedPaths(paths);
}

void TfrmMain::miAddSourceFileClick()
{
    dlgOpen->setFileMode(QFileDialog::ExistingFiles);
    dlgOpen->setAcceptMode(QFileDialog::AcceptOpen);
    // The same names a folder walk takes, in any letter case.
    const QStringList filters{QString::fromStdString(inputDialogFilter()), texts::allFilesFilter()};
    dlgOpen->setNameFilters(filters);
    dlgOpen->selectNameFilter(filters.front());
    if (dlgOpen->exec() != QDialog::Accepted)
        return;
    // A desktop's dialog may hand back a name that is not valid UTF-8 as text only.
    for (const QUrl& url : dlgOpen->selectedUrls())
        if (const std::string path = url.isLocalFile() ? localPathOfUrl(url) : std::string(); !path.empty())
            list->addSourceFile(resolveLocalPath(path));
}

void TfrmMain::miAddSourceFolderClick()
{
    if (dlgOpenFolder->exec() != QDialog::Accepted)
        return;
    // A chosen folder is walked as a dropped one is.
    std::vector<std::string> paths;
    for (const QUrl& url : dlgOpenFolder->selectedUrls())
        if (const std::string path = url.isLocalFile() ? localPathOfUrl(url) : std::string(); !path.empty())
            paths.push_back(resolveLocalPath(path));
    addDroppedPaths(paths);
}

void TfrmMain::miOpenTmpDirectoryClick()
{
    // This process's directory in the root is made when the first file needs it; asked for
    // earlier, it is made now.
    openDirectory(runContext.directories().directoryInEffect());
}

void TfrmMain::miOpenOutputDirectoryClick() { openDirectory(runContext.options().outDir); }

void TfrmMain::openDirectory(const std::string& dir)
{
    // Without a folder program the desktop's opener would pick any program that claims to read
    // anything (a browser, an editor): better to say so and name the folder.
    const QString path = fromNative(dir);
    if (!defaultApplicationFor("inode/directory").empty() && QDesktopServices::openUrl(QUrl::fromLocalFile(path)))
        return;
    showMessage(QMessageBox::Information, texts::noFolderProgram(QDir::toNativeSeparators(path)), QMessageBox::Ok,
                QMessageBox::NoButton);
}

void TfrmMain::actShowLogExecute()
{
    if (frmLog == nullptr)
        return;
    if (!frmLog->isVisible())
        frmLog->show();
    frmLog->raise();
    frmLog->activateWindow();
}

void TfrmMain::actShowSettingsExecute()
{
    if (frmSettings != nullptr) {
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

std::vector<std::size_t> TfrmMain::selectedRows() const
{
    std::vector<std::size_t> rows;
    for (const QModelIndex& index : lvInput->selectionModel()->selectedRows())
        rows.push_back(static_cast<std::size_t>(index.row()));
    std::sort(rows.begin(), rows.end());
    return rows;
}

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
    std::vector<std::size_t> rows = selectedRows();
    // A book being worked on keeps the resize it was started with.
    rows.erase(std::remove_if(rows.begin(), rows.end(), [this](std::size_t row) { return list->rowWorking(row); }),
               rows.end());
    if (rows.empty() || frmResizeCfg == nullptr)
        return;
    SourceFile& first = *list->sourceFileRows[rows.front()];
    frmResizeCfg->cfg = first.resize;
    if (frmResizeCfg->exec() != QDialog::Accepted)
        return;
    const std::vector<std::size_t> done = list->changeResize(rows, frmResizeCfg->cfg);
    lvInput->viewport()->update();
    if (done.empty())
        return;
    QMessageBox box(QMessageBox::Question, caption, texts::convertAgainQuestion(done.size(), rows.size()),
                    QMessageBox::Yes | QMessageBox::No, this);
    box.button(QMessageBox::Yes)->setText(texts::convertAgainButton());
    box.button(QMessageBox::No)->setText(texts::keepButton());
    box.setDefaultButton(QMessageBox::Yes);
    if (box.exec() != QMessageBox::Yes)
        return;
    list->readyToConvertAgain(done);
    lvInput->viewport()->update();
    refreshRunState();
}

void TfrmMain::miClearConvertedClick() { list->clearConverted(); }

void TfrmMain::miRemoveFileClick()
{
    const std::vector<std::size_t> rows = selectedRows();
    const std::vector<std::size_t> working = control->workingRows(rows);
    if (!working.empty()) {
        QStringList names;
        for (std::size_t row : working)
            names << fromNative(fileNamePart(list->sourceFileRows[row]->path));
        QMessageBox box(QMessageBox::Question, caption, texts::removeWorkingQuestion(names),
                        QMessageBox::Yes | QMessageBox::No, this);
        box.button(QMessageBox::Yes)->setText(texts::stopAndRemoveButton());
        box.button(QMessageBox::No)->setText(texts::keepButton());
        box.setDefaultButton(QMessageBox::No);
        std::vector<const SourceFile*> chosen;
        for (std::size_t row : rows)
            chosen.push_back(list->sourceFileRows[row]);
        std::vector<const SourceFile*> asked;
        for (std::size_t row : working)
            asked.push_back(list->sourceFileRows[row]);
        const bool stop = box.exec() == QMessageBox::Yes;
        // The list went on while the question was open: rows may have moved, and a book may have
        // been finished before the answer could stop it.
        std::vector<std::size_t> now;
        QStringList finished;
        for (std::size_t row = 0; row < list->sourceFileRows.size(); ++row) {
            const SourceFile* r = list->sourceFileRows[row];
            if (std::find(chosen.begin(), chosen.end(), r) == chosen.end())
                continue;
            now.push_back(row);
            if (stop && std::find(asked.begin(), asked.end(), r) != asked.end() && !list->rowWorking(row) &&
                r->status.load() == SourceFile::Done) {
                CSingleton<CLog>::Instance()->Print("%s was converted before it could be stopped: %s is kept",
                                                    r->path.c_str(), r->outputPath.c_str());
                finished << texts::convertedBeforeStop(fromNative(fileNamePart(r->path)), fromNative(r->outputPath));
            }
        }
        // Without a yes the others go all the same.
        control->remove(now, stop);
        if (!finished.isEmpty())
            showMessage(QMessageBox::Information, finished.join(QStringLiteral("\n")), QMessageBox::Ok,
                        QMessageBox::NoButton);
        return;
    }
    control->remove(rows, false);
}

void TfrmMain::miStopFileClick()
{
    for (std::size_t row : selectedRows())
        control->stopBook(row);
    lvInput->viewport()->update();
    refreshRunState();
}

void TfrmMain::moveSelection(int step)
{
    const std::vector<std::size_t> rows = selectedRows();
    if (rows.empty())
        return;
    std::size_t before = 0;
    if (step < 0)
        before = rows.front() == 0 ? 0 : rows.front() - 1;
    else
        before = std::min(rows.back() + 2, list->sourceFileRows.size());
    moveRowsTo(rows, before);
}

void TfrmMain::moveRowsTo(const std::vector<std::size_t>& rows, std::size_t before)
{
    const std::vector<std::size_t> moved = list->moveRows(rows, before);
    lvInput->clearSelection();
    for (std::size_t row : moved)
        lvInput->selectionModel()->select(model->index(static_cast<int>(row), 0),
                                          QItemSelectionModel::Select | QItemSelectionModel::Rows);
    if (!moved.empty())
        lvInput->selectionModel()->setCurrentIndex(model->index(static_cast<int>(moved.front()), 0),
                                                   QItemSelectionModel::NoUpdate);
    lvInput->viewport()->update();
}

void TfrmMain::miMoveUpClick() { moveSelection(-1); }

void TfrmMain::miMoveDownClick() { moveSelection(1); }

namespace {

// The question before "Delete source file(s)": the files by name, the first few and a count of
// the rest, a book not converted yet marked as such.
QString deleteQuestion(const SourceList& list, const std::vector<std::size_t>& rows)
{
    constexpr std::size_t named = 5;
    QString text = texts::trashQuestion(rows.size());
    int notConvertedUnnamed = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const SourceFile& r = *list.sourceFileRows[rows[i]];
        const bool converted = r.status.load() == SourceFile::Done;
        if (i < named)
            text += texts::namedInTrashQuestion(fromNative(fileNamePart(r.path)), converted);
        else if (!converted)
            ++notConvertedUnnamed;
    }
    if (rows.size() > named)
        text += texts::moreInTrashQuestion(rows.size() - named, notConvertedUnnamed);
    return text;
}

}  // namespace

void TfrmMain::miDeleteSourceFilesClick()
{
    const std::vector<std::size_t> rows = selectedRows();
    if (rows.empty()) {
        showMessage(QMessageBox::NoIcon, texts::noFilesSelected(), QMessageBox::Ok, QMessageBox::NoButton);
        return;
    }
    if (showMessage(QMessageBox::Warning, deleteQuestion(*list, rows), QMessageBox::Yes | QMessageBox::No,
                    QMessageBox::No) != QMessageBox::Yes)
        return;
    SourceList::DeleteHooks hooks;
    hooks.moveToTrash = [](const std::string& path) { return moveToDesktopTrash(fromNative(path)); };
    hooks.confirmPermanent = [this](const SourceFile& r) {
        return showMessage(QMessageBox::Warning, texts::cannotTrash(fromNative(r.path)),
                           QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
    };
    hooks.unpackingSkipped = [this](const SourceFile&) {
        showMessage(QMessageBox::NoIcon, texts::unpackingNotDeleted(), QMessageBox::Ok, QMessageBox::NoButton);
    };
    const SourceList::DeleteResult result = list->deleteSourceFiles(rows, hooks);
    showMessage(QMessageBox::Information, texts::deleteResult(result.trashed, result.deleted), QMessageBox::Ok,
                QMessageBox::NoButton);
}
