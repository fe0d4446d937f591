#pragma once
// Helpers for the window tests: fixtures made with the real tools, and a hand that answers
// the message boxes a command shows.

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QProcess>
#include <QTimer>

#include <functional>
#include <string>
#include <vector>

namespace guitest {

inline bool run(const QString& program, const QStringList& args, const QString& workDir = QString())
{
    QProcess process;
    if (!workDir.isEmpty())
        process.setWorkingDirectory(workDir);
    process.start(program, args);
    return process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

// A stored ZIP archive holding `count` PNG pictures of the given size.
inline bool makeComic(const QString& archive, int count, int width, int height)
{
    const QString work = archive + QStringLiteral(".pages");
    QDir().mkpath(work);
    for (int i = 0; i < count; ++i) {
        if (!run(QStringLiteral("convert"),
                 {QStringLiteral("-size"), QStringLiteral("%1x%2").arg(width).arg(height),
                  QStringLiteral("xc:darkorange"), work + QStringLiteral("/page%1.png").arg(i, 2, 10, QLatin1Char('0'))}))
            return false;
    }
    QDir().mkpath(QFileInfo(archive).path());
    const bool packed = run(QStringLiteral("7z"), {QStringLiteral("a"), QStringLiteral("-tzip"), QStringLiteral("-mx0"),
                                                   archive, QStringLiteral(".")},
                            work);
    QDir(work).removeRecursively();
    return packed;
}

// Answers the message boxes that appear while a command runs, in order; records what they said.
class BoxAnswers : public QObject {
public:
    struct Seen {
        QString title;
        QString text;
        QMessageBox::Icon icon;
        QMessageBox::StandardButtons buttons;
        QMessageBox::StandardButton defaultButton;
    };

    explicit BoxAnswers(std::vector<QMessageBox::StandardButton> replies) : answers(std::move(replies))
    {
        connect(&poll, &QTimer::timeout, this, &BoxAnswers::look);
        poll.start(10);
    }

    std::vector<Seen> seen;

private:
    void look()
    {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr || box->property("answered").toBool() || next >= answers.size())
            return;
        box->setProperty("answered", true);
        QAbstractButton* preset = box->defaultButton();
        seen.push_back(Seen{box->windowTitle(), box->text(), box->icon(), box->standardButtons(),
                            preset ? box->standardButton(preset) : QMessageBox::NoButton});
        box->button(answers[next++])->click();
    }

    std::vector<QMessageBox::StandardButton> answers;
    std::size_t next = 0;
    QTimer poll;
};

}  // namespace guitest
