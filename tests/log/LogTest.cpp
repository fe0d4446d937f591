// SPDX-License-Identifier: GPL-3.0-or-later
#include "log/Log.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "TestSupport.h"

namespace fs = std::filesystem;

namespace {

using testsupport::readFile;
using testsupport::TempDir;

// Splits text into lines, each keeping its line feed; a tail without one is kept as it is.
std::vector<std::string> splitLines(const std::string& text)
{
    // Empty text gives no lines at all, and "a\nb" gives "a\n" and "b", so a missing final line
    // feed stays visible to the caller.
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start + 1));
        start = end + 1;
    }
    return lines;
}

// "YYYY-MM-DD HH:MM:SS.mmm " at the start of `line`: every field zero-padded to its width.
bool startsWithStamp(const std::string& line)
{
    // In this pattern a 'd' stands for a digit, and any other character must match itself. It is
    // 24 characters long, including the trailing space.
    const std::string shape = "dddd-dd-dd dd:dd:dd.ddd ";
    if (line.size() < shape.size())
        return false;
    for (std::size_t i = 0; i < shape.size(); ++i) {
        const bool digit = line[i] >= '0' && line[i] <= '9';
        if (shape[i] == 'd' ? !digit : line[i] != shape[i])
            return false;
    }
    return true;
}

// The message of one line: the text after a well-formed 24-character stamp, line feed removed.
// Fails the test when the stamp or the line feed is missing.
std::string messageOf(const std::string& line)
{
    // The minimum of 25 is the 24-character stamp plus one line feed, which is a line with an
    // empty message. EXPECT is used because the ASSERT macros only work in functions returning
    // void.
    EXPECT_GE(line.size(), 25u) << line;
    EXPECT_TRUE(startsWithStamp(line)) << line;
    EXPECT_EQ(line.back(), '\n') << line;
    // The failed expectations above do not stop the function, so short lines leave here. Below 25
    // the length passed to substr would wrap around, and below 24 the start position would throw.
    if (line.size() < 25)
        return {};
    return line.substr(24, line.size() - 25);
}

// Formats the current wall-clock time with the log's own formatter, so the result can be compared
// as text with a stamp taken from a log line.
std::string stampNow()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    char buffer[64];
    const std::size_t length = formatLogStamp(now, buffer, sizeof buffer);
    return std::string(buffer, length);
}

// Collects what the sink receives.
struct Sink {
    // Guards lines while printing threads may be calling the sink. The tests read lines without
    // it, which is sound only once the printing is over.
    std::mutex lock;
    std::vector<std::string> lines;

    // The returned function holds a pointer to this Sink, so the Sink must stay alive and in place
    // for as long as a log may still call it.
    CLog::Callback callback()
    {
        return [this](const char* line) {
            std::lock_guard<std::mutex> guard(lock);
            // Copies the text, so the pointer only has to be valid during the call.
            lines.emplace_back(line);
        };
    }
};

}  // namespace

// Sets the time zone for one test and puts the old one back.
class TimeZone {
public:
    explicit TimeZone(const char* zone)
    {
        // The old value is copied before TZ is changed, because setenv may invalidate the pointer
        // that getenv returned. If TZ was not set, saved stays empty and the destructor removes
        // the variable again.
        if (const char* old = std::getenv("TZ"))
            saved = old;
        set(zone);
    }
    ~TimeZone()
    {
        if (saved.empty()) {
            unsetenv("TZ");
            tzset();
        } else {
            set(saved.c_str());
        }
    }
    // A copy would restore the zone a second time, possibly in the middle of another test.
    TimeZone(const TimeZone&) = delete;
    TimeZone& operator=(const TimeZone&) = delete;

    // Static, so a test can change zones midway without touching the saved value; the guard object
    // still restores the original zone at the end.
    static void set(const char* zone)
    {
        setenv("TZ", zone, 1);
        // The C library has to reread TZ here, since localtime_r is not required to notice a
        // changed variable by itself.
        tzset();
    }

private:
    std::string saved;
};

TEST(LogStamp, FormatsLocalTimeWithPaddedMilliseconds)
{
    TimeZone zone("UTC0");
    tzset();
    struct Case {
        time_t seconds;
        long nanoseconds;
        const char* want;
    };
    // Milliseconds are cut off, not rounded: 7999999 ns gives .007, and 999999999 ns gives .999
    // without carrying into the next second. The other rows cover zero padding, the epoch and a
    // leap day.
    const Case cases[] = {
        {1574294023, 41000000, "2019-11-20 23:53:43.041 "},
        {1574294023, 7999999, "2019-11-20 23:53:43.007 "},
        {0, 0, "1970-01-01 00:00:00.000 "},
        {951782400, 999999999, "2000-02-29 00:00:00.999 "},
    };
    for (const Case& c : cases) {
        char buffer[64];
        const std::size_t length = formatLogStamp(timespec{c.seconds, c.nanoseconds}, buffer, sizeof buffer);
        EXPECT_EQ(std::string(buffer, length), c.want);
        EXPECT_EQ(length, 24u);
    }

    // POSIX zone strings count hours west of UTC as positive, so CET-1 is one hour ahead. 23:53:43
    // therefore becomes 00:53:43 on the next day, which shows that the date follows local time
    // too.
    TimeZone::set("CET-1");
    char buffer[64];
    const std::size_t length = formatLogStamp(timespec{1574294023, 500000000}, buffer, sizeof buffer);
    EXPECT_EQ(std::string(buffer, length), "2019-11-21 00:53:43.500 ");
}

struct MessageCase {
    const char* name;
    std::string message;
    std::string want;  // the line after the stamp, without the log's own line feed
};

class LogMessage : public testing::TestWithParam<MessageCase> {};

TEST_P(LogMessage, FileAndSinkGetTheSameWholeLine)
{
    const MessageCase& c = GetParam();
    TempDir dir;
    CLog log;
    Sink sink;
    log.SetCallback(sink.callback());
    ASSERT_EQ(log.SetLogFile(dir.file("inkfold.log")), 0);

    // The stamps taken before and after Print must enclose the one in the line. Comparing them as
    // text works because the fields have fixed widths and run from year to millisecond; it assumes
    // that local time does not step back in between.
    const std::string before = stampNow();
    // The message goes through "%s" so that a percent sign in it could not be read as a
    // conversion.
    log.Print("%s", c.message.c_str());
    const std::string after = stampNow();

    const std::string text = readFile(dir.file("inkfold.log"));
    // The exact size is the stamp, the expected text and one line feed, so 25 for the empty
    // message. It is asserted first because substr(24) throws on a shorter text.
    ASSERT_EQ(text.size(), 24 + c.want.size() + 1);
    EXPECT_EQ(text.substr(24), c.want + "\n");
    const std::string stamp = text.substr(0, 24);
    EXPECT_TRUE(startsWithStamp(text)) << stamp;
    EXPECT_LE(before, stamp);
    EXPECT_GE(after, stamp);

    ASSERT_EQ(sink.lines.size(), 1u);
    EXPECT_EQ(sink.lines[0], text);
}

// The length rows pin the limit at 998 message bytes, a line of 24 + 998 + 1 = 1023 bytes. With
// 997 'm' followed by "xy", the x is byte 998 and stays while the y is dropped; the line feed
// still follows a cut message. The lambda turns each row's name into the test name, so names must
// be unique and limited to letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    All, LogMessage,
    testing::Values(
        MessageCase{"Plain", "Application started", "Application started"}, MessageCase{"Empty", "", ""},
        // The log adds its own line feed, so a message ending in one leaves an empty line.
        MessageCase{"EndsInLineFeed", "Command done\n", "Command done\n"},
        MessageCase{"Utf8BytesAsGiven", "Failed to delete folder /tmp/\xc3\xa9t\xc3\xa9 \xe6\xbc\xab\xe7\x94\xbb",
                    "Failed to delete folder /tmp/\xc3\xa9t\xc3\xa9 \xe6\xbc\xab\xe7\x94\xbb"},
        MessageCase{"LongestKeptWhole", std::string(998, 'm'), std::string(998, 'm')},
        MessageCase{"OneTooLong", std::string(997, 'm') + "xy", std::string(997, 'm') + "x"},
        MessageCase{"TwoThousandCut", std::string(1000, 'a') + std::string(1000, 'b'), std::string(998, 'a')}),
    [](const testing::TestParamInfo<MessageCase>& row) { return std::string(row.param.name); });

TEST(Log, FormatArgumentsAndFormatEndingInLineFeed)
{
    TempDir dir;
    CLog log;
    ASSERT_EQ(log.SetLogFile(dir.file("inkfold.log")), 0);
    log.Print("Files: %d, size %u, name %s", -3, 42u, "Book.cbz");
    log.Print("Command done\n");
    log.Print("after");

    const std::vector<std::string> lines = splitLines(readFile(dir.file("inkfold.log")));
    // Three calls give four lines: the message ending in a line feed is followed by the log's own,
    // which leaves a bare "\n" without a stamp.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(messageOf(lines[0]), "Files: -3, size 42, name Book.cbz");
    EXPECT_EQ(messageOf(lines[1]), "Command done");
    EXPECT_EQ(lines[2], "\n");
    EXPECT_EQ(messageOf(lines[3]), "after");
}

TEST(Log, SetLogFileResultsAndTheKeptName)
{
    TempDir dir;
    CLog log;
    Sink sink;
    log.SetCallback(sink.callback());

    // A valid path: the test open creates the file before any line is printed.
    const std::string first = dir.file("first.log");
    EXPECT_EQ(log.SetLogFile(first), 0);
    ASSERT_TRUE(fs::exists(first));
    EXPECT_EQ(fs::file_size(first), 0u);
    log.Print("to first");

    // An existing file is appended to, not replaced.
    EXPECT_EQ(log.SetLogFile(first), 0);
    log.Print("to first again");

    // Empty: no file is written, the sink still gets the line.
    EXPECT_EQ(log.SetLogFile(""), -1);
    log.Print("to no file");

    // A folder that does not exist yet: -1, but the name is kept and retried on every line.
    const std::string later = dir.file("later/inkfold.log");
    EXPECT_EQ(log.SetLogFile(later), -1);
    EXPECT_FALSE(fs::exists(later));
    log.Print("lost for the file");
    fs::create_directory(dir.file("later"));
    log.Print("reaches the file");

    // A directory cannot be opened as the log file.
    EXPECT_EQ(log.SetLogFile(dir.path()), -1);
    log.Print("to a directory");

    // Exactly two lines also shows that setting the empty name really dropped this file, since "to
    // no file" did not land here.
    const std::vector<std::string> firstLines = splitLines(readFile(first));
    ASSERT_EQ(firstLines.size(), 2u);
    EXPECT_EQ(messageOf(firstLines[0]), "to first");
    EXPECT_EQ(messageOf(firstLines[1]), "to first again");

    // Only the line printed after the folder appeared is present: the earlier one is not held back
    // and written later.
    const std::vector<std::string> laterLines = splitLines(readFile(later));
    ASSERT_EQ(laterLines.size(), 1u);
    EXPECT_EQ(messageOf(laterLines[0]), "reaches the file");

    // The sink receives all six lines in order, whatever happened to the file.
    std::vector<std::string> sinkMessages;
    for (const std::string& line : sink.lines)
        sinkMessages.push_back(messageOf(line));
    EXPECT_EQ(sinkMessages,
              (std::vector<std::string>{"to first", "to first again", "to no file", "lost for the file",
                                        "reaches the file", "to a directory"}));
}

TEST(Log, SinkGetsOnlyLinesPrintedWhileInstalled)
{
    CLog log;
    Sink sink;
    log.Print("before the sink");
    log.SetCallback(sink.callback());
    log.Print("while installed");
    // An empty callback removes the sink; printing with neither sink nor file is allowed.
    log.SetCallback({});
    log.Print("after removal");

    ASSERT_EQ(sink.lines.size(), 1u);
    EXPECT_EQ(messageOf(sink.lines[0]), "while installed");
}

TEST(Log, SinkRunsOnThePrintingThreadAndMayPrintOrRemoveItself)
{
    CLog log;
    std::vector<std::string> seen;
    std::thread::id sinkThread;
    // The first call prints from inside the sink, which calls it again one level deeper, and that
    // second call removes it. A log that held a non-recursive lock across the sink call would hang
    // here.
    log.SetCallback([&](const char* line) {
        seen.emplace_back(line);
        sinkThread = std::this_thread::get_id();
        if (seen.size() == 1)
            log.Print("printed by the sink");
        else
            log.SetCallback({});  // the running sink is destroyed only after it returns
    });

    std::thread printer([&log] { log.Print("from the printer"); });
    // The id must be read before join, because a joined thread object reports the id of no thread.
    const std::thread::id printerId = printer.get_id();
    printer.join();
    log.Print("after the sink removed itself");

    // The join makes the printer's writes to seen and sinkThread visible here, so neither needs a
    // lock.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(messageOf(seen[0]), "from the printer");
    EXPECT_EQ(messageOf(seen[1]), "printed by the sink");
    EXPECT_EQ(sinkThread, printerId);
}

TEST(Log, NoCallToTheOldSinkAfterRemovalReturns)
{
    CLog log;
    // inside counts the sink calls running at this moment, calls those ever started. Both are
    // atomic because four printers enter the sink.
    std::atomic<int> inside{0};
    std::atomic<int> calls{0};
    std::atomic<bool> stop{false};
    log.SetCallback([&](const char*) {
        ++inside;
        ++calls;
        // The pause keeps calls running longer, so the removal is likely to arrive while one is
        // still inside.
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        --inside;
    });

    std::vector<std::thread> printers;
    for (int i = 0; i < 4; ++i)
        printers.emplace_back([&] {
            while (!stop)
                log.Print("busy");
        });
    // Waits until the printers are demonstrably busy before the sink is removed.
    while (calls < 20)
        std::this_thread::yield();

    // Removal from another thread has to wait for running calls to finish. If it returned early,
    // inside could still be above zero, and a real caller might free data the sink is using.
    log.SetCallback({});
    EXPECT_EQ(inside.load(), 0);
    const int callsAtRemoval = calls.load();
    // The printers keep printing during this wait, so a late call to the old sink would raise the
    // count checked at the end.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    stop = true;
    for (std::thread& t : printers)
        t.join();
    EXPECT_EQ(calls.load(), callsAtRemoval);
}

namespace {

// Each pair of thread and line gives a different text, filled with the thread's own letter: thread
// 2 uses 'c'. At little more than 600 bytes the messages stay below the 998-byte limit and are
// never cut.
std::string threadMessage(int thread, int line)
{
    // Long lines, so that a split write would show as a mixed line.
    std::ostringstream out;
    out << "thread " << thread << " line " << line << ' ' << std::string(600, static_cast<char>('a' + thread));
    return out.str();
}

std::set<std::string> expectedMessages(int threads, int lines)
{
    std::set<std::string> all;
    for (int t = 0; t < threads; ++t)
        for (int i = 0; i < lines; ++i)
            all.insert(threadMessage(t, i));
    return all;
}

// Runs `threads` printers of `lines` lines each, calling `meanwhile` on this thread until they end.
template <class Meanwhile>
void printFromThreads(CLog& log, int threads, int lines, Meanwhile meanwhile)
{
    // Starts at the full count, before any thread exists, so the loop below cannot see zero while
    // printers are still being started.
    std::atomic<int> running{threads};
    std::vector<std::thread> printers;
    // The thread number is captured by value because t changes with each pass. The references to
    // log and running stay valid because every printer is joined before this function returns.
    for (int t = 0; t < threads; ++t)
        printers.emplace_back([&log, &running, t, lines] {
            for (int i = 0; i < lines; ++i)
                log.Print("%s", threadMessage(t, i).c_str());
            --running;
        });
    // meanwhile may run many times or not at all, depending on how soon the printers finish.
    while (running > 0)
        meanwhile();
    for (std::thread& t : printers)
        t.join();
}

// Adds the messages of `lines` to `into`, failing on a malformed or repeated line.
void collectMessages(const std::vector<std::string>& lines, std::multiset<std::string>& into)
{
    // The multiset keeps a repeated message twice, so a duplicate shows when the caller compares
    // it with the expected set.
    for (const std::string& line : lines)
        into.insert(messageOf(line));
}

}  // namespace

TEST(LogConcurrency, ManyThreadsLoseNoLineAndMixNone)
{
    constexpr int threads = 8;
    constexpr int lines = 300;
    TempDir dir;
    CLog log;
    Sink sink;
    log.SetCallback(sink.callback());
    ASSERT_EQ(log.SetLogFile(dir.file("inkfold.log")), 0);

    printFromThreads(log, threads, lines, [] { std::this_thread::yield(); });

    const std::set<std::string> want = expectedMessages(threads, lines);
    std::multiset<std::string> inFile;
    collectMessages(splitLines(readFile(dir.file("inkfold.log"))), inFile);
    EXPECT_EQ(inFile.size(), want.size());
    // Both containers are sorted the same way, so equal ranges mean that no message is missing,
    // repeated or mixed. Passing both end iterators makes a difference in length count as unequal.
    EXPECT_TRUE(std::equal(want.begin(), want.end(), inFile.begin(), inFile.end()));

    std::multiset<std::string> inSink;
    collectMessages(sink.lines, inSink);
    EXPECT_EQ(inSink.size(), want.size());
    EXPECT_TRUE(std::equal(want.begin(), want.end(), inSink.begin(), inSink.end()));
}

TEST(LogConcurrency, SwitchingTheFileWhilePrintingPutsEachLineInExactlyOneFile)
{
    constexpr int threads = 6;
    constexpr int lines = 300;
    TempDir dir;
    CLog log;
    const std::string names[] = {dir.file("a.log"), dir.file("b.log")};
    ASSERT_EQ(log.SetLogFile(names[0]), 0);

    int switches = 0;
    // The first switch goes to b.log, since a.log is already set. Returning to a file appends to
    // it, so its earlier lines survive. The counter needs no atomic because this lambda runs only
    // on the calling thread.
    printFromThreads(log, threads, lines, [&] { log.SetLogFile(names[++switches % 2]); });

    // Both files go into one collection: a line written to both would appear twice, and a line
    // lost during a switch would be missing.
    std::multiset<std::string> written;
    for (const std::string& name : names)
        collectMessages(splitLines(readFile(name)), written);
    const std::set<std::string> want = expectedMessages(threads, lines);
    EXPECT_EQ(written.size(), want.size());
    EXPECT_TRUE(std::equal(want.begin(), want.end(), written.begin(), written.end()));
    EXPECT_EQ(fs::directory_entry(dir.path()).exists(), true);
    // Just the two log files may exist in the folder, so switching leaves no extra file behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);
}

TEST(LogInstallation, TheInstalledLogTakesTheLinesWhileItLives)
{
    CLog* lastResort = CSingleton<CLog>::Instance();
    ASSERT_NE(lastResort, nullptr);
    EXPECT_EQ(CSingleton<CLog>::Instance(), lastResort);

    int calls = 0;
    int innerCalls = 0;
    {
        CLog log;
        const LogInstallation installed(log);
        EXPECT_EQ(CSingleton<CLog>::Instance(), &log);
        log.SetCallback([&calls](const char*) { ++calls; });
        CSingleton<CLog>::Instance()->Print("reaches the sink");
        EXPECT_EQ(calls, 1);
        {
            // One installed over another, as a test installs its own over the program's.
            CLog inner;
            const LogInstallation innerInstalled(inner);
            inner.SetCallback([&innerCalls](const char*) { ++innerCalls; });
            CSingleton<CLog>::Instance()->Print("reaches the inner sink");
        }
        EXPECT_EQ(innerCalls, 1);
        CSingleton<CLog>::Instance()->Print("reaches the sink again");
        EXPECT_EQ(calls, 2);
    }
    // Gone with its owner: the log of last resort takes the lines, and its sink is not the old one.
    EXPECT_EQ(CSingleton<CLog>::Instance(), lastResort);
    CSingleton<CLog>::Instance()->Print("reaches nobody");
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(innerCalls, 1);
}
