// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The priority the tools of a run get. The settings file keeps its own numbers for these; they
// are mapped where it is read and written, and nowhere else.
enum class Priority { Idle, BelowNormal, Normal, AboveNormal };
