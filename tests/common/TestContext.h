// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The run context of a test program, for the tests that run stages without a worker: the tools
// found as the programs find them, with its own slots, running tools and temporary directories.

#include "pipeline/Job.h"
#include "pipeline/RunContext.h"

namespace testsupport {

inline RunContext& testContext()
{
    static RunContext context;
    return context;
}

// Gives `job` the test context and its options as they are now, as the worker does at a start.
inline void bindJob(Job& job, RunContext& context = testContext()) { job.bind(context, context.snapshot()); }

}  // namespace testsupport
