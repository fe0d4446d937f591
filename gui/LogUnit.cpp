// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/LogUnit.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QShortcut>
#include <QTextBlock>
#include <QTextCursor>
#include <QTimer>
#include <QVBoxLayout>

#include "log/Log.h"

namespace {

QTextCharFormat lineFormat(const QColor& color)
{
    QTextCharFormat format;
    format.setForeground(color);
    // Courier New where it is installed, else the desktop's fixed-pitch font.
    format.setFontFamilies(
        QStringList{QStringLiteral("Courier New"), QFontDatabase::systemFont(QFontDatabase::FixedFont).family()});
    format.setFontFixedPitch(true);
    format.setFontStyleHint(QFont::Monospace);
    return format;
}

// Lines held by the view: every line ends with its line feed, which leaves one empty block at the end.
int shownLines(const QTextDocument& document) { return document.isEmpty() ? 0 : document.blockCount() - 1; }

}  // namespace

TfrmLog::TfrmLog(QWidget* parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("frmLog"));
    setWindowTitle(QStringLiteral("Log"));
    setMinimumSize(200, 80);
    windowTextColor = palette().color(QPalette::WindowText);

    redMain = new QPlainTextEdit(this);
    redMain->setObjectName(QStringLiteral("redMain"));
    redMain->setReadOnly(true);
    redMain->setAccessibleName(QStringLiteral("Log lines"));
    redMain->setUndoRedoEnabled(false);  // an undo history would keep every trimmed line alive
    redMain->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    redMain->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    redMain->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    redMain->setContextMenuPolicy(Qt::CustomContextMenu);

    pmenuRichEdit = new QMenu(this);
    pmenuRichEdit->setObjectName(QStringLiteral("pmenuRichEdit"));
    QAction* miCopy = pmenuRichEdit->addAction(QStringLiteral("&Copy"));
    miCopy->setObjectName(QStringLiteral("miCopy"));
    connect(miCopy, &QAction::triggered, this, &TfrmLog::miCopyClick);
    connect(redMain, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { pmenuRichEdit->popup(redMain->viewport()->mapToGlobal(at)); });

    pnlBottom = new QWidget(this);
    pnlBottom->setObjectName(QStringLiteral("pnlBottom"));
    btnClear = new QPushButton(QStringLiteral("C&lear"), pnlBottom);
    btnClear->setObjectName(QStringLiteral("btnClear"));
    chbAutoScroll = new QCheckBox(QStringLiteral("&Auto Scroll"), pnlBottom);
    chbAutoScroll->setObjectName(QStringLiteral("chbAutoScroll"));
    chbAutoScroll->setChecked(true);
    auto* bottom = new QHBoxLayout(pnlBottom);
    bottom->setContentsMargins(4, 2, 4, 2);
    bottom->addWidget(btnClear);
    bottom->addWidget(chbAutoScroll);
    bottom->addStretch();
    connect(btnClear, &QPushButton::clicked, this, &TfrmLog::btnClearClick);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(redMain);
    layout->addWidget(pnlBottom);

    // Escape closes (hides) the window from any of its controls.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setContext(Qt::WindowShortcut);
    connect(escape, &QShortcut::activated, this, &QWidget::close);

    resize(792, 294);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        move(area.center() - QPoint(792 / 2, 294 / 2));
    }

    tmrUpdate = new QTimer(this);
    tmrUpdate->setObjectName(QStringLiteral("tmrUpdate"));
    tmrUpdate->setInterval(500);
    connect(tmrUpdate, &QTimer::timeout, this, &TfrmLog::tmrUpdateTimer);
    tmrUpdate->start();
}

TfrmLog::~TfrmLog()
{
    disconnectFromLog();
    ScopedLock<Mutex> guard(mutex);
    pending.clear();
}

void TfrmLog::connectToLog()
{
    CSingleton<CLog>::Instance()->SetCallback([this](const char* line) { OnLogLine(line); });
    connected = true;
}

void TfrmLog::disconnectFromLog()
{
    // When this returns the log holds no call into this window any more.
    if (connected)
        CSingleton<CLog>::Instance()->SetCallback({});
    connected = false;
}

void TfrmLog::OnLogLine(const char* line)
{
    ScopedLock<Mutex> guard(mutex);
    AddEntry(windowTextColor, line);
}

void TfrmLog::AddEntry(const QColor& color, const std::string& text)
{
    pending.push_back(LogEntry{color, text});
    if (pending.size() > static_cast<std::size_t>(std::max(maxLines, 0)))
        pending.pop_front();
}

void TfrmLog::setMaxLines(int lines)
{
    ScopedLock<Mutex> guard(mutex);
    maxLines = lines;
}

int TfrmLog::getMaxLines()
{
    ScopedLock<Mutex> guard(mutex);
    return maxLines;
}

void TfrmLog::tmrUpdateTimer()
{
    if (!isVisible())
        return;
    ScopedLock<Mutex> guard(mutex);
    if (pending.empty())
        return;

    QScrollBar* scroll = redMain->verticalScrollBar();
    const QTextCursor selection = redMain->textCursor();
    const int selStart = selection.selectionStart();
    const int selLength = selection.selectionEnd() - selStart;
    const int firstVisible = scroll->value();

    redMain->setUpdatesEnabled(false);
    QTextDocument& document = *redMain->document();
    QTextCursor cursor(&document);
    cursor.beginEditBlock();
    cursor.movePosition(QTextCursor::End);
    // Lines of one colour go in as one insertion.
    for (std::size_t i = 0; i < pending.size();) {
        const QColor color = pending[i].color;
        QString run;
        for (; i < pending.size() && pending[i].color == color; ++i)
            run += QString::fromUtf8(pending[i].text.data(), static_cast<qsizetype>(pending[i].text.size()));
        cursor.insertText(run, lineFormat(color));
    }
    std::deque<LogEntry>().swap(pending);

    const int excess = shownLines(document) - std::max(maxLines, 0);
    if (excess > 0) {
        cursor.setPosition(0);
        cursor.setPosition(document.findBlockByNumber(excess).position(), QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
    }
    cursor.endEditBlock();

    // The selection keeps its numbers, even where lines above it were cut.
    const int end = document.characterCount() - 1;
    QTextCursor restored(&document);
    restored.setPosition(std::min(selStart, end));
    restored.setPosition(std::min(selStart + selLength, end), QTextCursor::KeepAnchor);
    redMain->setTextCursor(restored);

    if (chbAutoScroll->isChecked()) {
        restored.movePosition(QTextCursor::End);
        redMain->setTextCursor(restored);
        redMain->ensureCursorVisible();
        scroll->setValue(scroll->maximum());
    } else {
        scroll->setValue(firstVisible);
    }
    redMain->setUpdatesEnabled(true);
}

void TfrmLog::btnClearClick() { redMain->clear(); }

void TfrmLog::miCopyClick()
{
    QString text = redMain->textCursor().selectedText();
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    QGuiApplication::clipboard()->setText(text);
}

void TfrmLog::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    redMain->viewport()->update();
}
