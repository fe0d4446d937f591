// SPDX-License-Identifier: GPL-3.0-or-later
#include "FormResizeCfg.h"

#include "gui/FitToScreen.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include "gui/FormWidgets.h"
#include "gui/IntegerText.h"
#include "gui/Texts.h"

using namespace formwidgets;

namespace {

// One number the dialog reads, with the name the message gives it and the values that make sense:
// a percentage of 0 or less, or a pixel size of 0, gives no picture at all.
struct Field {
    const char* name;
    int32_t lowest;
    int32_t highest;
};
constexpr Field percentField{"Percentage", 1, 999};
constexpr Field thresholdField{"Threshold", 1, 100000};
constexpr Field targetField{"Target size", 1, 100000};

std::optional<int32_t> fieldValue(const QString& text, const Field& field)
{
    const std::optional<int32_t> value = parseDecimalInt(text.toStdString());
    if (!value || *value < field.lowest || *value > field.highest)
        return std::nullopt;
    return value;
}

QString invalidEntryText(const Field& field)
{
    return texts::invalidEntry(QString::fromLatin1(field.name), field.lowest, field.highest);
}

}  // namespace

TfrmResizeCfg::TfrmResizeCfg(QWidget* parent) : QDialog(parent)
{
    setObjectName("frmResizeCfg");
    setWindowTitle("Resize");

    auto* lblResizeMode = label("lblResizeMode", "Resize &mode", this);
    cbResizeMode = named(new QComboBox(this), "cbResizeMode");
    cbResizeMode->addItems({"regular - same, proportional resizing for all images", "resize if oversized"});

    lblResizeTo = label("lblResizeTo", "Resize &to", this);
    cbResizePct = named(new QComboBox(this), "cbResizePct");
    cbResizePct->setEditable(true);
    // A typed value is the user's number: it is neither added to the list nor completed to an item
    // ("3" must not become "33").
    cbResizePct->setInsertPolicy(QComboBox::NoInsert);
    cbResizePct->setCompleter(nullptr);
    cbResizePct->addItems({"25", "33", "50", "66", "100"});
    cbResizePct->setEditText("50");
    lblResizeToPct = label("lblResizeToPct", "%", this);

    lblResizeIf = label("lblResizeIf", "Resize &if", this);
    cbConditionalResizeMode = named(new QComboBox(this), "cbConditionalResizeMode");
    cbConditionalResizeMode->addItems({"wider or higher", "wider", "higher"});
    lblThan = label("lblThan", "t&han", this);
    edResizeThreshold = named(new QLineEdit("1366", this), "edResizeThreshold");
    lblResizeIfPxTo = label("lblResizeIfPxTo", "px t&o ", this);
    edResizeTarget = named(new QLineEdit("1366", this), "edResizeTarget");
    lblResizeIfPx = label("lblResizeIfPx", "px", this);
    for (QLineEdit* edit : {edResizeThreshold, edResizeTarget})
        edit->setMaximumWidth(70);
    lblResizeMode->setBuddy(cbResizeMode);
    lblResizeTo->setBuddy(cbResizePct);
    lblResizeIf->setBuddy(cbConditionalResizeMode);
    lblThan->setBuddy(edResizeThreshold);
    lblResizeIfPxTo->setBuddy(edResizeTarget);

    auto* modeRow = new QHBoxLayout;
    modeRow->addWidget(lblResizeMode);
    modeRow->addWidget(cbResizeMode, 1);

    auto* pctRow = new QHBoxLayout;
    for (QWidget* w : std::initializer_list<QWidget*>{lblResizeTo, cbResizePct, lblResizeToPct})
        pctRow->addWidget(w);
    pctRow->addStretch(1);
    auto* conditionRow = new QHBoxLayout;
    for (QWidget* w : std::initializer_list<QWidget*>{lblResizeIf, cbConditionalResizeMode, lblThan, edResizeThreshold,
                                                      lblResizeIfPxTo, edResizeTarget, lblResizeIfPx})
        conditionRow->addWidget(w);
    conditionRow->addStretch(1);
    // Only one of the two rows is visible at a time; both keep their place so the dialog never jumps.
    for (QLayout* row : std::initializer_list<QLayout*>{pctRow, conditionRow})
        for (int i = 0; i < row->count(); ++i)
            if (QWidget* w = row->itemAt(i)->widget()) {
                QSizePolicy policy = w->sizePolicy();
                policy.setRetainSizeWhenHidden(true);
                w->setSizePolicy(policy);
            }

    const auto [pnlBottom, btnApply, btnCancel] = applyCancelPanel(this);
    btnApply->setDefault(true);

    auto* rows = new QVBoxLayout(this);
    rows->addLayout(modeRow);
    rows->addLayout(pctRow);
    rows->addLayout(conditionRow);
    rows->addStretch(1);
    rows->addWidget(pnlBottom);

    // Resizable: the desktop's font and scale decide how much room the controls need.
    layout()->setSizeConstraint(QLayout::SetMinimumSize);

    connect(cbResizeMode, &QComboBox::currentIndexChanged, this, &TfrmResizeCfg::cbResizeModeChange);
    connect(btnApply, &QPushButton::clicked, this, &TfrmResizeCfg::btnApplyClick);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    cbResizeModeChange();
}

void TfrmResizeCfg::showEvent(QShowEvent* event)
{
    if (!event->spontaneous())
        fillControls();
    QDialog::showEvent(event);
    fitToScreenFramed(this);
}

void TfrmResizeCfg::fillControls()
{
    cbResizeMode->setCurrentIndex(cfg.resizeMode);
    cbConditionalResizeMode->setCurrentIndex(cfg.conditionalResizeMode);
    cbResizePct->setEditText(QString::number(cfg.resizePct));
    edResizeThreshold->setText(QString::number(cfg.resizeThreshold));
    edResizeTarget->setText(QString::number(cfg.resizeTarget));
    cbResizeModeChange();
}

void TfrmResizeCfg::cbResizeModeChange()
{
    // Any choice but "regular", no choice included, asks for the condition.
    const bool conditional = cbResizeMode->currentIndex() != ResizeCfg::Regular;
    for (QWidget* w : std::initializer_list<QWidget*>{lblResizeTo, cbResizePct, lblResizeToPct})
        w->setVisible(!conditional);
    for (QWidget* w : std::initializer_list<QWidget*>{lblResizeIf, cbConditionalResizeMode, lblThan, edResizeThreshold,
                                                      lblResizeIfPxTo, edResizeTarget, lblResizeIfPx})
        w->setVisible(conditional);
}

void TfrmResizeCfg::btnApplyClick()
{
    // The hidden row is read too: its values are part of the record that is written back.
    const auto pct = fieldValue(cbResizePct->currentText(), percentField);
    const auto threshold = fieldValue(edResizeThreshold->text(), thresholdField);
    const auto target = fieldValue(edResizeTarget->text(), targetField);
    const Field* wrong = !pct ? &percentField : !threshold ? &thresholdField : !target ? &targetField : nullptr;
    if (wrong != nullptr) {
        QMessageBox::information(this, QGuiApplication::applicationDisplayName(), invalidEntryText(*wrong));
        QWidget* edit = wrong == &percentField ? static_cast<QWidget*>(cbResizePct)
            : wrong == &thresholdField         ? static_cast<QWidget*>(edResizeThreshold)
                                               : static_cast<QWidget*>(edResizeTarget);
        if (edit->isVisible())
            edit->setFocus();
        return;
    }
    cfg.resizeMode = cbResizeMode->currentIndex();
    cfg.conditionalResizeMode = cbConditionalResizeMode->currentIndex();
    cfg.resizePct = *pct;
    cfg.resizeThreshold = *threshold;
    cfg.resizeTarget = *target;
    accept();
}
