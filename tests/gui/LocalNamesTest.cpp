// SPDX-License-Identifier: GPL-3.0-or-later
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <system_error>

#include "gui/LocalNames.h"

// Names handed over by the toolkit, as URLs: percent-encoded bytes (a file manager's drop, a
// desktop portal) or text in which bytes that are no UTF-8 became replacement characters (Qt's
// own dialog, a desktop dialog that hands back text).
class LocalNamesTest : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
        root = dir->path().toStdString() + "/";
        std::filesystem::create_directory(root + "a\xff");
        for (const char* name : {"a\xff/Bo\xffk 100%.cbz", "twin\xfe.cbz", "twin\xfd.cbz", "caf\xc3\xa9.cbz"})
            QVERIFY(std::ofstream(root + name).good());
    }

    void cleanup()
    {
        // Qt's own removal passes over names that are not valid UTF-8.
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
        dir.reset();
    }

    void givesTheBytesOnDisk_data()
    {
        QTest::addColumn<QString>("url");      // below the test's directory
        QTest::addColumn<QByteArray>("want");  // the same; empty for no path at all
        QTest::newRow("PercentEncodedBytes")
            << QStringLiteral("a%FF/Bo%FFk%20100%25.cbz") << QByteArray("a\xff/Bo\xffk 100%.cbz");
        QTest::newRow("ValidUtf8") << QString::fromUtf16(u"caf\u00e9.cbz") << QByteArray("caf\xc3\xa9.cbz");
        QTest::newRow("TextFoundAmongEntries")
            << QString::fromUtf16(u"a\uFFFD/Bo\uFFFDk 100%.cbz") << QByteArray("a\xff/Bo\xffk 100%.cbz");
        // Two names read alike: neither is taken for the other.
        QTest::newRow("TwoEntriesReadAlike")
            << QString::fromUtf16(u"twin\uFFFD.cbz") << QByteArray("twin\xef\xbf\xbd.cbz");
        // Cut at the NUL it would name another file.
        QTest::newRow("NulByte") << QStringLiteral("caf%C3%A9.cbz%00.txt") << QByteArray();
        QTest::newRow("NoEntryReadsAlike")
            << QString::fromUtf16(u"a\uFFFD/gone\uFFFD.cbz") << QByteArray("a\xef\xbf\xbd/gone\xef\xbf\xbd.cbz");
    }

    void givesTheBytesOnDisk()
    {
        QFETCH(QString, url);
        QFETCH(QByteArray, want);
        const QUrl local(QUrl::fromLocalFile(dir->path()).toString() + QStringLiteral("/") + url);
        QVERIFY(local.isLocalFile());
        QCOMPARE(resolveLocalPath(localPathOfUrl(local)), want.isEmpty() ? std::string() : root + want.toStdString());
    }

private:
    std::unique_ptr<QTemporaryDir> dir;
    std::string root;
};

QTEST_APPLESS_MAIN(LocalNamesTest)
#include "LocalNamesTest.moc"
