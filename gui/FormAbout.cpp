// SPDX-License-Identifier: GPL-3.0-or-later
#include "FormAbout.h"

#include "gui/FitToScreen.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QStyle>
#include <QUrl>
#include <QVBoxLayout>

#include <charconv>
#include <cstdint>

#include "support/Notice.h"
#include "support/Places.h"

#ifndef INKFOLD_VERSION
#error "INKFOLD_VERSION must be defined by the build"
#endif

std::string GetFileVersionString(std::string_view buildVersion)
{
    constexpr int parts = 4;
    uint16_t numbers[parts] = {0, 0, 0, 0};
    std::string_view rest = buildVersion;
    for (int part = 0; part < parts && !rest.empty(); ++part) {
        const size_t dot = rest.find('.');
        const std::string_view number = rest.substr(0, dot);
        const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), numbers[part]);
        if (number.empty() || error != std::errc() || end != number.data() + number.size())
            return {};
        if (dot == std::string_view::npos)
            rest = {};
        else if ((rest = rest.substr(dot + 1)).empty())
            return {};  // a trailing dot
    }
    if (buildVersion.empty() || !rest.empty())
        return {};

    std::string text;
    for (int part = 0; part < parts; ++part)
        text += (part ? "." : "") + std::to_string(numbers[part]);
    return text;
}

std::string BuildTimestampString(std::string_view compilerDate, std::string_view compilerTime)
{
    std::string text(compilerDate);
    text += ", ";
    text += compilerTime;
    return text;
}

std::string DocumentationAddress()
{
    return QUrl::fromLocalFile(QString::fromStdString(places().readmeFile)).toString().toStdString();
}

namespace {

template <typename W>
W* named(W* widget, const char* name)
{
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

QLabel* label(const char* name, const QString& caption, QWidget* parent)
{
    return named(new QLabel(caption, parent), name);
}

}  // namespace

TfrmAbout::TfrmAbout(QWidget* parent) : QDialog(parent)
{
    setObjectName("frmAbout");
    setWindowTitle("About");

    auto* panel1 = named(new QFrame(this), "Panel1");
    panel1->setFrameStyle(QFrame::Panel | QFrame::Raised);
    panel1->setLineWidth(2);

    auto* programIcon = named(new QLabel(panel1), "ProgramIcon");
    QIcon icon = QApplication::windowIcon();
    if (icon.isNull())
        icon = style()->standardIcon(QStyle::SP_ComputerIcon);
    programIcon->setPixmap(icon.pixmap(32, 32));

    auto* productName = label("ProductName", QApplication::applicationDisplayName(), panel1);
    QFont bold = productName->font();
    bold.setBold(true);
    productName->setFont(bold);

    auto* version = label("Version", "Version", panel1);
    auto* lblVersion = label("lblVersion", QString::fromStdString(GetFileVersionString(INKFOLD_VERSION)), panel1);
    auto* lblBuilt = label("lblBuilt", "Built", panel1);
    auto* lblBuildTimestamp = label("lblBuildTimestamp",
                                    QString::fromStdString(BuildTimestampString(__DATE__, __TIME__)), panel1);
    auto* copyright = label("Copyright", QString::fromUtf8(copyrightLine()), panel1);
    // The licence's three lines read as one paragraph in a box this narrow.
    auto* comments = label("Comments", QString::fromUtf8(licenceLines()).trimmed().replace('\n', ' '), panel1);
    comments->setWordWrap(true);

    auto* lblInfo1 = label("lblInfo1", "Visit", panel1);
    lblInfo2 = label("lblInfo2", QString::fromStdString(DocumentationAddress()), panel1);
    lblInfo2->setCursor(Qt::PointingHandCursor);
    QFont link = lblInfo2->font();
    link.setUnderline(true);
    lblInfo2->setFont(link);
    // The theme's own link colour, so the address reads on a light and on a dark desktop alike.
    lblInfo2->setForegroundRole(QPalette::Link);
    lblInfo2->installEventFilter(this);
    auto* lblInfo3 = label("lblInfo3", "for updates and documentation.", panel1);

    auto* facts = new QGridLayout;
    facts->addWidget(version, 0, 0);
    facts->addWidget(lblVersion, 0, 1);
    facts->addWidget(lblBuilt, 1, 0);
    facts->addWidget(lblBuildTimestamp, 1, 1);
    facts->setColumnStretch(1, 1);

    auto* heading = new QHBoxLayout;
    heading->addWidget(programIcon, 0, Qt::AlignTop);
    auto* headingText = new QVBoxLayout;
    headingText->addWidget(productName);
    headingText->addLayout(facts);
    heading->addLayout(headingText, 1);

    auto* info = new QHBoxLayout;
    info->addWidget(lblInfo1);
    info->addWidget(lblInfo2);
    info->addWidget(lblInfo3);
    info->addStretch(1);

    auto* panelRows = new QVBoxLayout(panel1);
    panelRows->addLayout(heading);
    panelRows->addWidget(copyright);
    panelRows->addWidget(comments);
    panelRows->addLayout(info);
    panelRows->addStretch(1);

    auto* okButton = named(new QPushButton("&OK", this), "OKButton");
    okButton->setDefault(true);
    connect(okButton, &QPushButton::clicked, this, &QDialog::accept);

    auto* rows = new QVBoxLayout(this);
    rows->addWidget(panel1, 1);
    rows->addWidget(okButton, 0, Qt::AlignHCenter);
    rows->setSizeConstraint(QLayout::SetMinimumSize);
}

void TfrmAbout::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    fitToScreenFramed(this);
}

bool TfrmAbout::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == lblInfo2 && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        lblInfo2Click();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void TfrmAbout::lblInfo2Click()
{
    // A browser that cannot be started is no error of ours: nothing to report.
    QDesktopServices::openUrl(QUrl(lblInfo2->text()));
}
