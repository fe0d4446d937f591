// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <vector>

#include "InputKinds.h"
#include "Job.h"
#include "Process.h"

// Whether the 7-Zip of `paths` has a RAR decoder ("7z i" lists a Rar codec). Asked once per
// program path and context (ToolFacts); a program that does not run has none.
bool sevenZipDecodesRar(const JobPaths& paths);

// The command that extracts `source` into `dir` (ending in '/'): bsdtar for a RAR source that
// this 7-Zip cannot decode and for a compressed tar, 7-Zip for everything else.
Command extractCommand(const JobPaths& paths, const std::string& source, const std::string& dir);

// The Ghostscript command that renders `pdf` into `dir` (ending in '/') page by page;
// `pageOptions` (for example -dFirstPage=3 -dLastPage=4) follow the GsParams words.
Command ghostscriptCommand(const JobPaths& paths, const std::string& pdf, const std::string& dir,
                           const std::vector<std::string>& pageOptions = {});
