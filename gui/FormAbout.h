// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDialog>

#include <string>
#include <string_view>

class QLabel;

// The version text "a.b.c.d" of a build version such as "1.0.0.0" or "2.10": missing parts are 0, each
// part is a 16-bit number written without padding. Empty when the text is no such version.
std::string GetFileVersionString(std::string_view buildVersion);

// "Nov 20 2019, 23:53:43" from the compiler's date ("Nov 20 2019", a single-digit day padded with a
// blank) and time ("23:53:43").
std::string BuildTimestampString(std::string_view compilerDate, std::string_view compilerTime);

// The address the About box names and opens: the README beside the executable, or the installed one.
std::string DocumentationAddress();

// The About box. Its texts are filled in once, when it is created.
class TfrmAbout : public QDialog {
    Q_OBJECT
public:
    explicit TfrmAbout(QWidget* parent = nullptr);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void lblInfo2Click();

    QLabel* lblInfo2 = nullptr;
};
