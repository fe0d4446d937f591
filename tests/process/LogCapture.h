// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "TestSupport.h"

// The process tests compare whole log lines, line feed included.
class LogCapture : public testsupport::LogCapture {
public:
    LogCapture() : testsupport::LogCapture(testsupport::LineFeed::Keep) {}
};
