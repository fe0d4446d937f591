#pragma once
// The list of source files and its commands, shared by the window and the headless front end.
