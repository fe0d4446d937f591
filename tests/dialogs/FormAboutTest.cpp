// SPDX-License-Identifier: GPL-3.0-or-later
#include <QDesktopServices>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QUrl>

#include "DialogTestSupport.h"
#include "gui/FormAbout.h"

// Stands in for the desktop's browser: remembers what it was asked to open.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void open(const QUrl& url) { opened << url; }
};

class TestFormAbout : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QApplication::setApplicationDisplayName("Inkfold"); }

    void versionText_data()
    {
        QTest::addColumn<QString>("build");
        QTest::addColumn<QString>("shown");
        QTest::newRow("four parts") << "1.0.0.0"
                                    << "1.0.0.0";
        QTest::newRow("no padding") << "2.10.0.3"
                                    << "2.10.0.3";
        QTest::newRow("leading zeros dropped") << "02.010.0.3"
                                               << "2.10.0.3";
        QTest::newRow("two parts") << "1.2"
                                   << "1.2.0.0";
        QTest::newRow("16-bit maximum") << "65535.0.0.1"
                                        << "65535.0.0.1";
        QTest::newRow("beyond 16 bits") << "65536.0.0.0"
                                        << "";
        QTest::newRow("five parts") << "1.2.3.4.5"
                                    << "";
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("empty part") << "1..2"
                                    << "";
        QTest::newRow("trailing dot") << "1.2."
                                      << "";
        QTest::newRow("letters") << "1.0-beta"
                                 << "";
        QTest::newRow("sign") << "-1.0"
                              << "";
    }

    void versionText()
    {
        QFETCH(QString, build);
        QFETCH(QString, shown);
        QCOMPARE(QString::fromStdString(GetFileVersionString(build.toStdString())), shown);
    }

    void captions()
    {
        TfrmAbout about;
        QCOMPARE(about.windowTitle(), QString("About"));
        QCOMPARE(widget<QLabel>(&about, "ProductName")->text(), QString("Inkfold"));
        // Written out: a version the build passed in wrongly or not at all must show here.
        QCOMPARE(widget<QLabel>(&about, "lblVersion")->text(), QString("1.0.0.0"));
        QCOMPARE(widget<QLabel>(&about, "Copyright")->text(), QString("Copyright (C) 2026 The Inkfold developers"));
        QCOMPARE(widget<QLabel>(&about, "Comments")->text(),
                 QString("License GPLv3+: GNU GPL version 3 or later <https://gnu.org/licenses/gpl.html>. "
                         "This is free software: you are free to change and redistribute it. "
                         "There is NO WARRANTY, to the extent permitted by law."));
        QCOMPARE(widget<QLabel>(&about, "lblInfo1")->text(), QString("Visit"));
        QCOMPARE(widget<QLabel>(&about, "lblInfo3")->text(), QString("for updates and documentation."));
    }

    void buildTimestampInTheCompilersForm()
    {
        TfrmAbout about;
        const QString stamp = widget<QLabel>(&about, "lblBuildTimestamp")->text();
        // "Nov 20 2019, 23:53:43"; a day below 10 keeps its blank: "Nov  2 2019, 01:02:03".
        static const QRegularExpression form(
            "^(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [ 123]\\d \\d{4}, [012]\\d:[0-5]\\d:[0-5]\\d$");
        QVERIFY2(form.match(stamp).hasMatch(), qPrintable(stamp));
        QCOMPARE(QString::fromStdString(BuildTimestampString("Nov  2 2019", "01:02:03")),
                 QString("Nov  2 2019, 01:02:03"));
    }

    void linkOpensTheInstalledReadme()
    {
        TfrmAbout about;
        about.show();
        QVERIFY(QTest::qWaitForWindowExposed(&about));
        auto* link = widget<QLabel>(&about, "lblInfo2");
        const QUrl address(link->text());
        QVERIFY2(address.isLocalFile(), qPrintable(link->text()));
        QCOMPARE(address.toLocalFile(), QApplication::applicationDirPath() + "/README.md");
        QFile readme(address.toLocalFile());
        QVERIFY(readme.open(QIODevice::ReadOnly));
        QCOMPARE(readme.readLine().trimmed(), QByteArray("# Inkfold"));

        UrlRecorder browser;
        QDesktopServices::setUrlHandler("file", &browser, "open");
        QTest::mouseClick(link, Qt::LeftButton);
        QDesktopServices::unsetUrlHandler("file");
        QCOMPARE(browser.opened, QList<QUrl>{address});
    }

    void closes_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("result");
        QTest::newRow("OK button") << "ok" << int(QDialog::Accepted);
        QTest::newRow("Enter key") << "enter" << int(QDialog::Accepted);
        QTest::newRow("Escape key") << "escape" << int(QDialog::Rejected);
        QTest::newRow("close box") << "close" << int(QDialog::Rejected);
    }

    void closes()
    {
        QFETCH(QString, how);
        QFETCH(int, result);
        TfrmAbout about;
        QTimer::singleShot(0, &about, [&] {
            if (how == "ok")
                widget<QPushButton>(&about, "OKButton")->click();
            else if (how == "enter")
                QTest::keyClick(&about, Qt::Key_Return);
            else if (how == "escape")
                QTest::keyClick(&about, Qt::Key_Escape);
            else
                about.close();
        });
        QCOMPARE(about.exec(), result);
    }
};

QTEST_MAIN(TestFormAbout)
#include "FormAboutTest.moc"
