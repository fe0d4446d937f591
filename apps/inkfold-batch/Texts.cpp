// SPDX-License-Identifier: GPL-3.0-or-later
#include "apps/inkfold-batch/Texts.h"

namespace batchtexts {

std::string usageTemplate()
{
    return "Usage: inkfold-batch [OPTION]... FILE|FOLDER|-...\n"
           "Converts comic book files ({kinds}) into smaller .cbz archives, as the\n"
           "Inkfold window does. A folder adds the files below it with those extensions, in any letter\n"
           "case; - reads the names of files and folders from standard input, one per line. A file\n"
           "named here or read so is tried whatever its name. The settings come from inkfold.ini\n"
           "beside the executable in a portable copy, from ~/.config/inkfold/inkfold.ini when\n"
           "installed; they are never written. A file whose archive an earlier run wrote from it as it\n"
           "is now is not converted again (\"Already converted\"); archives Inkfold wrote are never\n"
           "taken from a folder.\n"
           "\n"
           "Options:\n"
           "  --again               convert every file, also those converted already\n"
           "  --settings FILE       read the settings from FILE instead\n"
           "  -0, --null            the names on standard input end with a NUL byte (find -print0)\n"
           "  --progress=SECONDS    when standard error is no terminal, a progress line every\n"
           "                        SECONDS (default 30; 0: none)\n"
           "  -h, --help            show this text and exit\n"
           "  --version             show the version and exit\n"
           "  --                    end of options: every later argument is a file or folder (or -)\n"
           "\n"
           "The log goes to standard error, with a progress line (books, pages, time elapsed and\n"
           "left) kept below it on a terminal; at the end standard output gets one tab-separated row\n"
           "per file, after a header line with the column names. The column after Status holds the\n"
           "path of the archive written, or - when there is none.\n"
           "\n"
           "Exit status: 0 when every file was converted, 1 when a file was not or was refused (or\n"
           "none was added), 2 for a usage error, 130 or 143 when stopped by SIGINT or SIGTERM.\n";
}

std::string usageErrorLines(const std::string& error)
{
    return "inkfold-batch: " + error + "\nTry 'inkfold-batch --help' for more information.\n";
}

std::string settingsNeedsAFile() { return "option '--settings' needs a file name"; }

std::string progressNeedsSeconds() { return "option '--progress' needs a number of seconds"; }

std::string progressOutOfRange(const std::string& value)
{
    return "option '--progress' needs a number of seconds from 0 to 86400, not '" + value + "'";
}

std::string unknownOption(const std::string& option) { return "unknown option '" + option + "'"; }

std::string noInput() { return "no file or folder given"; }

std::string settingsFileUnreadable(const std::string& file)
{
    return "inkfold-batch: cannot read settings file '" + file + "'\n";
}

std::string settingsUnreadableUsingDefaults(const std::string& file)
{
    return "Cannot read settings file " + file + ", using the defaults";
}

const char* phaseName(int phase)
{
    static constexpr const char* names[] = {"Adding", "Converting", "Stopping"};
    return names[phase];
}

std::string progress(const char* phase, int done, int books, int failed, uint64_t pagesDone, uint64_t pages,
                     const std::string& elapsed, const std::optional<std::string>& left)
{
    return std::string(phase) + ": " + std::to_string(done) + "/" + std::to_string(books) + " books done, " +
        std::to_string(failed) + " failed, " + std::to_string(pagesDone) + "/" + std::to_string(pages) + " pages, " +
        elapsed + " elapsed, " + (left ? *left + " left" : std::string("time left unknown"));
}

std::string bookAtWork(const std::string& name, const std::string& status) { return " | " + name + ": " + status; }

std::string interrupted(const char* signal)
{
    return std::string("Interrupted (") + signal + "): the running step finishes, the rest is dropped";
}

std::string interruptedAgain(const char* signal)
{
    return std::string("Interrupted again (") + signal + "): ending the running tools, exiting at once";
}

std::string cannotReadNames(const char* error)
{
    return std::string("Cannot read the list of files from standard input: ") + error;
}

std::string cannotWriteTable(const char* error)
{
    return std::string("inkfold-batch: cannot write the table to standard output: ") + error + "\n";
}

}  // namespace batchtexts
