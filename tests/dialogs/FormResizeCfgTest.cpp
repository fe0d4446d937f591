// SPDX-License-Identifier: GPL-3.0-or-later
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <optional>

#include "DialogTestSupport.h"
#include "gui/FormResizeCfg.h"
#include "gui/IntegerText.h"

Q_DECLARE_METATYPE(std::optional<int32_t>)

namespace {

// The first selected file of the list: resized only when wider than 1600 px, to 1200 px.
ResizeCfg oversizedCfg()
{
    ResizeCfg cfg;
    cfg.resizeMode = ResizeCfg::IfOversized;
    cfg.conditionalResizeMode = ResizeCfg::Wider;
    cfg.resizePct = 50;
    cfg.resizeThreshold = 1600;
    cfg.resizeTarget = 1200;
    return cfg;
}

QLineEdit* pctEdit(const TfrmResizeCfg& dialog) { return widget<QComboBox>(&dialog, "cbResizePct")->lineEdit(); }

// The controls of each row, as the user sees them.
const char* const pctRow[] = {"lblResizeTo", "cbResizePct", "lblResizeToPct"};
const char* const conditionRow[] = {"lblResizeIf",     "cbConditionalResizeMode", "lblThan",      "edResizeThreshold",
                                    "lblResizeIfPxTo", "edResizeTarget",          "lblResizeIfPx"};

template <size_t N>
bool allShown(const TfrmResizeCfg& dialog, const char* const (&row)[N], bool shown)
{
    for (const char* name : row)
        if (widget<QWidget>(&dialog, name)->isVisible() != shown)
            return false;
    return true;
}

}  // namespace

class TestFormResizeCfg : public QObject {
    Q_OBJECT

private slots:
    void parseDecimalInt_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<std::optional<int32_t>>("value");
        using V = std::optional<int32_t>;
        QTest::newRow("digits") << "75" << V(75);
        QTest::newRow("zero") << "0" << V(0);
        QTest::newRow("leading zeros") << "0050" << V(50);
        QTest::newRow("minus") << "-10" << V(-10);
        QTest::newRow("plus") << "+5" << V(5);
        QTest::newRow("largest") << "2147483647" << V(2147483647);
        QTest::newRow("smallest") << "-2147483648" << V(INT32_MIN);
        QTest::newRow("empty") << "" << V();
        QTest::newRow("letters") << "abc" << V();
        QTest::newRow("percent sign") << "50%" << V();
        QTest::newRow("px") << "1366px" << V();
        QTest::newRow("fraction") << "1.5" << V();
        QTest::newRow("leading blank") << " 5" << V();
        QTest::newRow("trailing blank") << "5 " << V();
        QTest::newRow("hexadecimal") << "0x10" << V();
        QTest::newRow("dollar hexadecimal") << "$10" << V();
        QTest::newRow("sign alone") << "-" << V();
        QTest::newRow("two signs") << "+-1" << V();
        QTest::newRow("too large") << "2147483648" << V();
        QTest::newRow("too small") << "-2147483649" << V();
    }

    void parseDecimalInt()
    {
        QFETCH(QString, text);
        QFETCH(std::optional<int32_t>, value);
        QCOMPARE(::parseDecimalInt(text.toStdString()), value);
    }

    void showsTheRecordHandedIn()
    {
        TfrmResizeCfg dialog;
        dialog.cfg = oversizedCfg();
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QCOMPARE(dialog.windowTitle(), QString("Resize"));
        QCOMPARE(widget<QComboBox>(&dialog, "cbResizeMode")->currentText(), QString("resize if oversized"));
        QVERIFY(allShown(dialog, conditionRow, true));
        QVERIFY(allShown(dialog, pctRow, false));
        QCOMPARE(widget<QComboBox>(&dialog, "cbConditionalResizeMode")->currentText(), QString("wider"));
        QCOMPARE(widget<QLineEdit>(&dialog, "edResizeThreshold")->text(), QString("1600"));
        QCOMPARE(widget<QLineEdit>(&dialog, "edResizeTarget")->text(), QString("1200"));
        QCOMPARE(pctEdit(dialog)->text(), QString("50"));

        // Switching the mode swaps the rows.
        widget<QComboBox>(&dialog, "cbResizeMode")->setCurrentIndex(ResizeCfg::Regular);
        QVERIFY(allShown(dialog, conditionRow, false));
        QVERIFY(allShown(dialog, pctRow, true));
        QVERIFY(widget<QWidget>(&dialog, "lblResizeMode")->isVisible());
    }

    void applyWithoutChangeKeepsTheRecord()
    {
        TfrmResizeCfg dialog;
        dialog.cfg = oversizedCfg();
        QTimer::singleShot(0, &dialog, [&] { widget<QPushButton>(&dialog, "btnApply")->click(); });
        QCOMPARE(dialog.exec(), int(QDialog::Accepted));
        QCOMPARE(describe(dialog.cfg), describe(oversizedCfg()));
    }

    void typedPercentageStored_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("stored");
        QTest::newRow("not an item") << "75" << 75;
        QTest::newRow("an item") << "33" << 33;
        QTest::newRow("lowest") << "1" << 1;
        QTest::newRow("above 100") << "250" << 250;
        QTest::newRow("highest") << "999" << 999;
    }

    void typedPercentageStored()
    {
        QFETCH(QString, typed);
        QFETCH(int, stored);
        TfrmResizeCfg dialog;
        dialog.cfg = oversizedCfg();
        QTimer::singleShot(0, &dialog, [&] {
            widget<QComboBox>(&dialog, "cbResizeMode")->setCurrentIndex(ResizeCfg::Regular);
            replaceText(pctEdit(dialog), typed);
            widget<QPushButton>(&dialog, "btnApply")->click();
        });
        QCOMPARE(dialog.exec(), int(QDialog::Accepted));

        // The hidden condition row is written back as it was loaded.
        ResizeCfg want = oversizedCfg();
        want.resizeMode = ResizeCfg::Regular;
        want.resizePct = stored;
        QCOMPARE(describe(dialog.cfg), describe(want));
    }

    void invalidEntryKeepsTheDialogOpen_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("modeAtApply");
        QTest::addColumn<QString>("message");
        const QString pct = "Invalid entry! Percentage: enter a whole number from 1 to 999.";
        const QString threshold = "Invalid entry! Threshold: enter a whole number from 1 to 100000.";
        const QString target = "Invalid entry! Target size: enter a whole number from 1 to 100000.";
        QTest::newRow("letters in the hidden percentage") << "pct"
                                                          << "abc" << int(ResizeCfg::IfOversized) << pct;
        QTest::newRow("percent sign") << "pct"
                                      << "50%" << int(ResizeCfg::Regular) << pct;
        QTest::newRow("empty percentage") << "pct"
                                          << "" << int(ResizeCfg::Regular) << pct;
        QTest::newRow("zero percent") << "pct"
                                      << "0" << int(ResizeCfg::Regular) << pct;
        QTest::newRow("negative percent") << "pct"
                                          << "-10" << int(ResizeCfg::Regular) << pct;
        QTest::newRow("percent above the range") << "pct"
                                                 << "1000" << int(ResizeCfg::Regular) << pct;
        QTest::newRow("threshold with px") << "edResizeThreshold"
                                           << "1366px" << int(ResizeCfg::IfOversized) << threshold;
        QTest::newRow("zero threshold") << "edResizeThreshold"
                                        << "0" << int(ResizeCfg::IfOversized) << threshold;
        QTest::newRow("hidden fraction target") << "edResizeTarget"
                                                << "1.5" << int(ResizeCfg::Regular) << target;
        QTest::newRow("target above the range") << "edResizeTarget"
                                                << "100001" << int(ResizeCfg::IfOversized) << target;
    }

    void invalidEntryKeepsTheDialogOpen()
    {
        QFETCH(QString, field);
        QFETCH(QString, typed);
        QFETCH(int, modeAtApply);
        QFETCH(QString, message);
        TfrmResizeCfg dialog;
        dialog.cfg.resizeTarget = 900;
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        auto* mode = widget<QComboBox>(&dialog, "cbResizeMode");
        QLineEdit* edit = field == "pct" ? pctEdit(dialog) : widget<QLineEdit>(&dialog, field.toLatin1().constData());
        mode->setCurrentIndex(field == "pct" ? ResizeCfg::Regular : ResizeCfg::IfOversized);
        replaceText(edit, typed);
        mode->setCurrentIndex(modeAtApply);

        QString shown;
        closeNextMessageBox(&shown);
        widget<QPushButton>(&dialog, "btnApply")->click();
        QCOMPARE(shown, message);
        QVERIFY(dialog.isVisible());
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        ResizeCfg want;
        want.resizeTarget = 900;
        QCOMPARE(describe(dialog.cfg), describe(want));

        // The user's input is still there to be mended.
        mode->setCurrentIndex(field == "pct" ? ResizeCfg::Regular : ResizeCfg::IfOversized);
        QVERIFY(edit->isVisible());
        QCOMPARE(edit->text(), typed);
    }

    void closingWithoutApplyChangesNothing_data() { addLeavingWays(); }

    void closingWithoutApplyChangesNothing()
    {
        QFETCH(QString, how);
        TfrmResizeCfg dialog;
        dialog.cfg = oversizedCfg();
        QTimer::singleShot(0, &dialog, [&] {
            widget<QComboBox>(&dialog, "cbConditionalResizeMode")->setCurrentIndex(ResizeCfg::Higher);
            replaceText(widget<QLineEdit>(&dialog, "edResizeThreshold"), "2000");
            leaveWithoutApply(&dialog, how);
        });
        QCOMPARE(dialog.exec(), int(QDialog::Rejected));
        QCOMPARE(describe(dialog.cfg), describe(oversizedCfg()));

        // The next showing is filled from the record again, not from the abandoned edit.
        ResizeCfg regular;
        regular.resizePct = 66;
        dialog.cfg = regular;
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QCOMPARE(widget<QComboBox>(&dialog, "cbResizeMode")->currentIndex(), int(ResizeCfg::Regular));
        QCOMPARE(widget<QComboBox>(&dialog, "cbConditionalResizeMode")->currentText(), QString("wider or higher"));
        QCOMPARE(widget<QLineEdit>(&dialog, "edResizeThreshold")->text(), QString("1366"));
        QCOMPARE(pctEdit(dialog)->text(), QString("66"));
        QVERIFY(allShown(dialog, pctRow, true));
        QVERIFY(allShown(dialog, conditionRow, false));
    }
};

QTEST_MAIN(TestFormResizeCfg)
#include "FormResizeCfgTest.moc"
