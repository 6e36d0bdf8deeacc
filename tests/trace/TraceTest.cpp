// Trace channels: what TORVANE_DEBUG turns on, and what a process started
// with it writes: nothing unless asked, whole lines naming the class, the
// channel, the thread and the function, to stderr or TORVANE_DEBUG_FILE.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "shared/Trace.h"
#include "support/ChildProcess.h"

// Copied into each child's environment, minus any TORVANE_DEBUG variable.
extern char** environ;

namespace
{

using namespace torvane::platform::trace;

// A TORVANE_DEBUG value, the channel asked about, and the classes that value must turn on for it.
struct SettingCase {
    const char* setting;
    const char* channel;
    unsigned char flags;
};

const SettingCase kSettingCases[] = {
    { "", "font", 0 },
    { "+font", "font", kAllClasses },
    { "+font", "gdi", 0 },
    { "font", "font", kAllClasses },
    { "+all", "x11", kAllClasses },
    { "-all", "x11", 0 },
    { "+all,-font", "font", 0 },
    { "+all,-font", "gdi", kAllClasses },
    { "-font,+all", "font", 0 },
    { "+font,-font", "font", 0 },
    { "-font,+font", "font", kAllClasses },
    { "+user,+x11,+font", "x11", kAllClasses },
    { "warn+font", "font", kWarn },
    { "err+font,fixme+font", "font", kErr | kFixme },
    { "trace+font,warn+all", "font", kWarn | kTrace },
    { "+all,trace-font", "font", kErr | kWarn | kFixme },
    { "warn-all,+font", "font", kAllClasses },
    { "WARN+Font", "font", kWarn },
    { "+font", "FONT", kAllClasses },
    { " +font , +gdi\t", "gdi", kAllClasses },
    { ",,+font,,", "font", kAllClasses },
    // Items of no valid form are passed over, the others still count.
    { "bogus+font", "font", 0 },
    { "bogus+font,+gdi", "gdi", kAllClasses },
    { "+", "font", 0 },
    { "-", "font", 0 },
    { "warn+", "font", 0 },
    { "++font", "font", 0 },
    { "+-font", "font", 0 },
    { "+font-x", "font", 0 },
    { "+fo nt", "font", 0 },
    { "warn +font", "font", 0 },
    // Names match whole.
    { "+fon", "font", 0 },
    { "+fontx", "font", 0 },
    { "+fon,+fontx", "font", 0 },
    { "+a_1", "a_1", kAllClasses },
    { "+abcdefghijklmnopqrstuvwxyz01234", "abcdefghijklmnopqrstuvwxyz01234", kAllClasses },
    { "+abcdefghijklmnopqrstuvwxyz012345", "abcdefghijklmnopqrstuvwxyz012345", 0 },
};

TEST(TraceSettings, TurnOnTheClassesTheyName)
{
    for (const SettingCase& c : kSettingCases)
        EXPECT_EQ(FlagsFor(c.setting, c.channel), c.flags) << "TORVANE_DEBUG=\"" << c.setting << "\", " << c.channel;
    EXPECT_EQ(FlagsFor(nullptr, "font"), 0);
}

// 63 items plus "+font" make 64, so +font counts; with "+c0" added first it becomes the 65th and
// is ignored.
TEST(TraceSettings, CountTheFirst64Items)
{
    std::string setting;
    for (int i = 0; i < 63; ++i)
        setting += "+c" + std::to_string(i) + ",";
    EXPECT_EQ(FlagsFor((setting + "+font").c_str(), "font"), kAllClasses);
    EXPECT_EQ(FlagsFor((setting + "+c0,+font").c_str(), "font"), 0);
    // Passed-over items take no place.
    EXPECT_EQ(FlagsFor((setting + "+,bad+x,+font").c_str(), "font"), kAllClasses);
}

// --- processes traced --------------------------------------------------------

struct Outcome {
    std::string out;
    std::string err;
    // Empty when the child ended with status 0, otherwise what went wrong.
    std::string status;
};

// Reads the whole file as bytes; a missing file reads as empty.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class TracedProcess : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp replaces the XXXXXX in place, so pattern holds the created folder's path.
        char pattern[] = "/tmp/torvane-trace-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_folder = pattern;
    }
    void TearDown() override
    {
        // Empty when SetUp failed, so there is no folder to remove.
        if (m_folder.empty())
            return;
        std::error_code error;
        std::filesystem::remove_all(m_folder, error);
        EXPECT_FALSE(error) << error.message();
    }

    // Runs trace_child with the arguments and these TORVANE_DEBUG and
    // TORVANE_DEBUG_FILE values (null: unset), stdout and stderr in files.
    Outcome Start(std::vector<std::string> arguments, const char* debug, const char* file = nullptr)
    {
        std::vector<std::string> environment;
        // The prefix test also drops TORVANE_DEBUG_FILE, so the child sees only the values given
        // here.
        for (char** entry = environ; *entry; ++entry)
            if (strncmp(*entry, "TORVANE_DEBUG", 13) != 0)
                environment.push_back(*entry);
        if (debug)
            environment.push_back(std::string("TORVANE_DEBUG=") + debug);
        if (file)
            environment.push_back(std::string("TORVANE_DEBUG_FILE=") + file);
        // The first argument is both the program run and its argv[0].
        arguments.insert(arguments.begin(), TRACE_CHILD);
        std::vector<char*> argv;
        // The pointers point into arguments and environment, which stay alive until execve has
        // used them.
        for (std::string& argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (std::string& entry : environment)
            envp.push_back(entry.data());
        envp.push_back(nullptr);

        const std::string outPath = m_folder + "/out";
        const std::string errPath = m_folder + "/err";
        Outcome run;
        const pid_t child = fork();
        if (child < 0) {
            run.status = "no child";
            return run;
        }
        // In the child only file opens, dup2, execve and _exit run; 126 means the output could not
        // be redirected, 127 that the program could not be started.
        if (child == 0) {
            const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (out < 0 || err < 0 || dup2(out, STDOUT_FILENO) < 0 || dup2(err, STDERR_FILENO) < 0)
                _exit(126);
            execve(argv[0], argv.data(), envp.data());
            _exit(127);
        }
        int status = -1;
        // A child still running after 120 s is reported as blocked rather than left to hang the
        // test run.
        if (!WaitBounded(child, 120, status))
            run.status = "blocked for 120 s";
        else if (!WIFEXITED(status))
            run.status = "died of signal " + std::to_string(WTERMSIG(status));
        else if (WEXITSTATUS(status) != 0)
            run.status = "ended with status " + std::to_string(WEXITSTATUS(status));
        // Both files are read even after a failure, so the expectations can print what the child
        // wrote.
        run.out = ReadFile(outPath);
        run.err = ReadFile(errPath);
        return run;
    }

    std::string m_folder;
};

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    // Splits on newlines; a final newline gives no extra empty line.
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

// The thread id the child reported on a line "thread <id>".
std::vector<std::string> ThreadsOf(const std::string& out)
{
    std::vector<std::string> threads;
    for (const std::string& line : Lines(out))
        if (line.rfind("thread ", 0) == 0)
            threads.push_back(line.substr(7));
    return threads;
}

// Groups: thread id in at least four lowercase hex digits, class, channel, function, then a space
// and free text.
const std::regex kTraceLine("([0-9a-f]{4,}):(err|warn|fixme|trace):([a-z0-9_]+):([A-Za-z_][A-Za-z0-9_]*) .*");

// The lines of stderr by channel and function; a line of any other shape is
// kept under "?", and so is a line of a thread other than `thread`.
std::multimap<std::string, std::string> Traces(const std::string& err, const std::string& thread)
{
    // Keys are "channel:function" and values the class, so one refused wait on sync gives the pair
    // "sync:WaitForMultipleObjects" and "warn".
    std::multimap<std::string, std::string> traces;
    for (const std::string& line : Lines(err)) {
        std::smatch match;
        if (std::regex_match(line, match, kTraceLine) && match[1] == thread)
            traces.emplace(match[3].str() + ":" + match[4].str(), match[2]);
        else
            traces.emplace("?", line);
    }
    return traces;
}

struct ProcessCase {
    const char* debug; // null: unset
    bool sync; // the refused wait is traced
    bool codepage; // the refused conversion is traced
    bool child; // the child's own line is traced
};

// The child traces at warn only, so "trace+all" turns nothing on, and the last case checks that
// names ignore case.
const ProcessCase kProcessCases[] = {
    { nullptr, false, false, false },
    { "", false, false, false },
    { "-all", false, false, false },
    { "+user,+x11,+font", false, false, false },
    { "trace+all", false, false, false },
    { "+sync", true, false, false },
    { "warn+sync", true, false, false },
    { "+all", true, true, true },
    { "+all,-sync", false, true, true },
    { "-sync,+all", false, true, true },
    { "+all,-codepage,-child", true, false, false },
    { "+child", false, false, true },
    { "+SYNC,+CodePage", true, true, false },
};

TEST_F(TracedProcess, WritesTheChannelsTurnedOnAndNothingElse)
{
    for (const ProcessCase& c : kProcessCases) {
        SCOPED_TRACE(c.debug ? std::string("TORVANE_DEBUG=\"") + c.debug + "\"" : "TORVANE_DEBUG unset");
        const Outcome run = Start({ "refusals" }, c.debug);
        ASSERT_EQ(run.status, "");
        const std::vector<std::string> threads = ThreadsOf(run.out);
        ASSERT_EQ(threads.size(), 1u) << run.out;
        // The calls are refused the same way, traced or not, and tracing
        // leaves errno and the last error alone.
        EXPECT_NE(run.out.find("wait ffffffff 87 errno 33\n"), std::string::npos) << run.out;
        EXPECT_NE(run.out.find("convert 0 1004\n"), std::string::npos) << run.out;
        // The child's line is traced only when its channel is on, and only then is ++evaluated
        // run.
        EXPECT_NE(run.out.find(c.child ? "evaluated 1\n" : "evaluated 0\n"), std::string::npos) << run.out;

        std::multimap<std::string, std::string> expected;
        if (c.sync)
            expected.emplace("sync:WaitForMultipleObjects", "warn");
        if (c.codepage)
            expected.emplace("codepage:MultiByteToWideChar", "warn");
        if (c.child)
            expected.emplace("child:Refusals", "warn");
        EXPECT_EQ(Traces(run.err, threads[0]), expected) << run.err;
        // With nothing traced, stderr must be entirely empty, not merely free of trace lines.
        if (!c.sync && !c.codepage && !c.child) {
            EXPECT_EQ(run.err, "");
        }
    }
}

TEST_F(TracedProcess, SaysWhatWasRefused)
{
    // The wait is refused before the conversion, so its line comes first; each line must name what
    // was refused.
    const Outcome run = Start({ "refusals" }, "+sync,+codepage");
    ASSERT_EQ(run.status, "");
    const std::vector<std::string> lines = Lines(run.err);
    ASSERT_EQ(lines.size(), 2u) << run.err;
    EXPECT_NE(lines[0].find("WaitForMultipleObjects 0 handles"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("MultiByteToWideChar flags 0x1"), std::string::npos) << lines[1];
}

TEST_F(TracedProcess, WritesToTheDebugFileWhenOneIsNamed)
{
    const std::string file = m_folder + "/trace.log";
    {
        // The 8 bytes written before the run must still start the file afterwards, so traces are
        // appended, not written over.
        std::ofstream(file) << "earlier\n";
    }
    const Outcome run = Start({ "refusals" }, "+sync", file.c_str());
    ASSERT_EQ(run.status, "");
    EXPECT_EQ(run.err, "");
    const std::string written = ReadFile(file);
    ASSERT_EQ(written.rfind("earlier\n", 0), 0u) << written;
    const std::vector<std::string> threads = ThreadsOf(run.out);
    ASSERT_EQ(threads.size(), 1u) << run.out;
    const std::multimap<std::string, std::string> expected { { "sync:WaitForMultipleObjects", "warn" } };
    // substr(8) skips those 8 bytes, leaving only what the child wrote.
    EXPECT_EQ(Traces(written.substr(8), threads[0]), expected) << written;
}

TEST_F(TracedProcess, NoFileIsMadeWhenNothingIsTraced)
{
    const std::string file = m_folder + "/trace.log";
    // "+font" matches no channel the child uses, so no file may be created.
    const Outcome run = Start({ "refusals" }, "+font", file.c_str());
    ASSERT_EQ(run.status, "");
    EXPECT_EQ(run.err, "");
    EXPECT_FALSE(std::filesystem::exists(file));
}

TEST_F(TracedProcess, FallsBackToStderrWhenTheFileCannotBeOpened)
{
    // A folder is no file to append to.
    const Outcome run = Start({ "refusals" }, "+sync", m_folder.c_str());
    ASSERT_EQ(run.status, "");
    const std::vector<std::string> lines = Lines(run.err);
    ASSERT_EQ(lines.size(), 2u) << run.err;
    EXPECT_NE(lines[0].find(":err:trace:"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find(m_folder), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find(":warn:sync:WaitForMultipleObjects "), std::string::npos) << lines[1];
}

TEST_F(TracedProcess, LinesOfTwoThreadsStayWhole)
{
    const int count = 3000;
    // Two threads write 3000 traces each at once; every stderr line must still match a whole trace
    // line.
    const Outcome run = Start({ "threads", std::to_string(count) }, "+sync");
    ASSERT_EQ(run.status, "");
    const std::vector<std::string> threads = ThreadsOf(run.out);
    ASSERT_EQ(threads.size(), 2u) << run.out;
    ASSERT_NE(threads[0], threads[1]);
    std::map<std::string, int> perThread;
    int malformed = 0;
    for (const std::string& line : Lines(run.err)) {
        std::smatch match;
        if (std::regex_match(line, match, kTraceLine) && match[2] == "warn" && match[3] == "sync"
            && match[4] == "WaitForMultipleObjects")
            ++perThread[match[1]];
        else if (++malformed <= 3)
            ADD_FAILURE() << "not a whole line: " << line;
    }
    EXPECT_EQ(malformed, 0);
    EXPECT_EQ(perThread[threads[0]], count);
    EXPECT_EQ(perThread[threads[1]], count);
    // Exactly two thread ids appear, each with all of its 3000 lines.
    EXPECT_EQ(perThread.size(), 2u);
}

} // namespace
