/*
 * Checks when standard output counts as UTF-8, how the output mode combines with that, and what
 * becomes of the program's own text. The answers depend on state of the whole process: environment
 * variables, descriptor 1, or the Windows console and its code page. Small scope classes change
 * that state and put it back in their destructors, so each must be alive while the function under
 * test is called. Locale and pseudo-terminal tests are built for POSIX, console tests for Windows,
 * and only the first test for both.
 */
#include <korvex/text/Terminal.h>

#include <gtest/gtest.h>

#include <korvex/text/Output.h>
#include <korvex/text/StdoutCapture.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <clocale>
#include <fcntl.h>
#include <locale.h>
#include <unistd.h>
#endif

namespace {

using korvex::text::LocaleIsUtf8;
using korvex::text::StdoutIsUtf8Terminal;

TEST(Terminal, NotWhenStdoutIsAFile) {
    korvex::text::StdoutCapture capture;
    // If the capture had not taken effect, the answer would depend on where the test run's own
    // output goes.
    ASSERT_TRUE(capture.active());
    EXPECT_FALSE(StdoutIsUtf8Terminal());
}

#ifndef _WIN32

// Sets (or, for null, removes) an environment variable for one scope.
class ScopedVariable {
public:
    // Keeps the name as a bare pointer, so it must outlive the object; the tests pass literals.
    // Two objects for one variable have to end in reverse order, as nested scopes do.
    ScopedVariable(const char* name, const char* value) : name_(name) {
        // The value is copied before the change, because setenv and unsetenv may invalidate what
        // getenv returned.
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    ~ScopedVariable() {
        // An unset variable is removed again and not left empty; the optional tells the two apart.
        if (old_) {
            setenv(name_, old_->c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

// Builds the locale only to see whether the system has it, without switching the program to it.
// Tests that expect "C.UTF-8" to count as UTF-8 are skipped where it is missing.
bool HaveUtf8Locale() {
    const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    if (utf8 == static_cast<locale_t>(0)) return false;
    freelocale(utf8);
    return true;
}

// Null means the variable is unset; utf8 is the expected answer.
struct LocaleCase {
    const char* all;
    const char* ctype;
    const char* lang;
    bool utf8;
};

// LC_ALL outranks LC_CTYPE, which outranks LANG. The third row has UTF-8 in both lower variables
// and must still be false.
const std::vector<LocaleCase> kLocaleCases = {
    {"C.UTF-8", nullptr, nullptr, true},
    {"C", nullptr, nullptr, false},
    {"POSIX", "C.UTF-8", "C.UTF-8", false},  // LC_ALL comes first
    {nullptr, "C.UTF-8", "C", true},
    {nullptr, nullptr, "C.UTF-8", true},
    {nullptr, nullptr, nullptr, false},
    {"xx_NO.UTF-8", nullptr, nullptr, false},  // no such locale
};

std::string Describe(const LocaleCase& c) {
    // A std::string must not be built from a null pointer, so unset is spelled out.
    const auto show = [](const char* value) { return value ? std::string(value) : std::string("(unset)"); };
    return "LC_ALL=" + show(c.all) + " LC_CTYPE=" + show(c.ctype) + " LANG=" + show(c.lang);
}

TEST(Terminal, LocaleFromTheEnvironmentWithoutTakingIt) {
    if (!HaveUtf8Locale()) GTEST_SKIP() << "no C.UTF-8 locale";
    // A null argument only asks. The answer is copied, since a later setlocale call may overwrite
    // the buffer it points to.
    const std::string programLocale = std::setlocale(LC_CTYPE, nullptr);
    for (const LocaleCase& c : kLocaleCases) {
        SCOPED_TRACE(Describe(c));
        // All three are set or removed in every case, so nothing from the caller's environment
        // shows through.
        ScopedVariable all("LC_ALL", c.all);
        ScopedVariable ctype("LC_CTYPE", c.ctype);
        ScopedVariable lang("LANG", c.lang);
        EXPECT_EQ(LocaleIsUtf8(), c.utf8);
    }
    // The lookup must leave the program's own locale as it found it.
    EXPECT_EQ(std::setlocale(LC_CTYPE, nullptr), programLocale);
}

// Standard output on a pseudo-terminal for one scope.
class StdoutOnTerminal {
public:
    // A failure at any step returns with saved_ still -1, which ok() reports; the destructor then
    // closes only what was opened.
    StdoutOnTerminal() {
        // O_NOCTTY keeps the new terminal from becoming the controlling terminal of the test
        // process.
        master_ = posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
        const int terminal = open(ptsname(master_), O_RDWR | O_NOCTTY);
        if (terminal < 0) return;
        // Text still in the stream's buffer belongs to the old output and would otherwise come out
        // on the terminal.
        std::fflush(stdout);
        saved_ = dup(1);
        dup2(terminal, 1);
        // Descriptor 1 now refers to the terminal too, so this one is no longer needed.
        close(terminal);
    }
    ~StdoutOnTerminal() {
        if (saved_ >= 0) {
            // Descriptor 1 goes back first, and the master is closed after that, so standard
            // output is never left on a terminal whose other end is gone.
            dup2(saved_, 1);
            close(saved_);
        }
        if (master_ >= 0) close(master_);
    }
    StdoutOnTerminal(const StdoutOnTerminal&) = delete;
    StdoutOnTerminal& operator=(const StdoutOnTerminal&) = delete;

    bool ok() const { return saved_ >= 0; }

private:
    int master_ = -1;
    int saved_ = -1;
};

TEST(Terminal, Utf8TerminalNeedsATerminalAndAUtf8Locale) {
    if (!HaveUtf8Locale()) GTEST_SKIP() << "no C.UTF-8 locale";
    // Removed for the whole test, so that LC_ALL alone decides the locale.
    ScopedVariable ctype("LC_CTYPE", nullptr);
    ScopedVariable lang("LANG", nullptr);
    {
        ScopedVariable all("LC_ALL", "C.UTF-8");
        StdoutOnTerminal terminal;
        ASSERT_TRUE(terminal.ok());
        EXPECT_TRUE(StdoutIsUtf8Terminal());
    }
    {
        ScopedVariable all("LC_ALL", "C");
        StdoutOnTerminal terminal;
        ASSERT_TRUE(terminal.ok());
        EXPECT_FALSE(StdoutIsUtf8Terminal());
    }
    // The reverse of the case before: the locale is UTF-8, but the output is no terminal.
    ScopedVariable all("LC_ALL", "C.UTF-8");
    korvex::text::StdoutCapture file;
    EXPECT_FALSE(StdoutIsUtf8Terminal());
}

TEST(Terminal, OutputModeRule) {
    if (!HaveUtf8Locale()) GTEST_SKIP() << "no C.UTF-8 locale";
    using korvex::text::AutomaticBy;
    using korvex::text::OutputMode;
    struct Case {
        OutputMode mode;
        AutomaticBy automatic;
        const char* locale;
        bool onTerminal;
        bool utf8;
    };
    // Raw and Utf8 are paired with surroundings that suggest the opposite, to show that these are
    // ignored. Automatic by terminal needs both a terminal and a UTF-8 locale; automatic by locale
    // gives the same answer for terminal and file.
    const Case cases[] = {
        {OutputMode::Raw, AutomaticBy::Terminal, "C.UTF-8", true, false},
        {OutputMode::Raw, AutomaticBy::Locale, "C.UTF-8", false, false},
        {OutputMode::Utf8, AutomaticBy::Terminal, "C", false, true},
        {OutputMode::Utf8, AutomaticBy::Locale, "C", true, true},
        {OutputMode::Automatic, AutomaticBy::Terminal, "C.UTF-8", true, true},
        {OutputMode::Automatic, AutomaticBy::Terminal, "C.UTF-8", false, false},  // a pipe or file keeps the bytes
        {OutputMode::Automatic, AutomaticBy::Terminal, "C", true, false},
        {OutputMode::Automatic, AutomaticBy::Locale, "C.UTF-8", false, true},  // the locale, wherever it goes
        {OutputMode::Automatic, AutomaticBy::Locale, "C.UTF-8", true, true},
        {OutputMode::Automatic, AutomaticBy::Locale, "C", true, false},
    };
    ScopedVariable ctype("LC_CTYPE", nullptr);
    ScopedVariable lang("LANG", nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("mode ") + std::to_string(static_cast<int>(c.mode)) + ", automatic " +
                     std::to_string(static_cast<int>(c.automatic)) + ", LC_ALL=" + c.locale +
                     (c.onTerminal ? ", terminal" : ", file"));
        ScopedVariable all("LC_ALL", c.locale);
        // Starts as the wrong answer, so a branch that failed to set it could not pass.
        bool utf8 = !c.utf8;
        if (c.onTerminal) {
            StdoutOnTerminal terminal;
            ASSERT_TRUE(terminal.ok());
            utf8 = korvex::text::OutputIsUtf8(c.mode, c.automatic);
        } else {
            korvex::text::StdoutCapture file;
            ASSERT_TRUE(file.active());
            utf8 = korvex::text::OutputIsUtf8(c.mode, c.automatic);
        }
        // Compared only after the inner scope has given standard output back; a failure message
        // printed earlier would vanish into the terminal or the capture.
        EXPECT_EQ(utf8, c.utf8);
    }
}

// The program's own text is the locale's bytes on POSIX: a UTF-8 terminal
// gets it unconverted.
TEST(Terminal, ProgramTextKeepsItsBytes) {
    // B4 F2 is not valid UTF-8, so any attempt to convert or repair the text would show.
    const std::string name = "brennvart: \xb4\xf2.dic\n";
    EXPECT_EQ(korvex::text::ProgramText(name, true), name);
    EXPECT_EQ(korvex::text::ProgramText(name, false), name);
}

#else

// A console of the process's own, its output handle as standard output, for
// one scope; Wine run without a display gives none.
class StdoutOnConsole {
public:
    StdoutOnConsole() {
        // Taken before AllocConsole, which may replace the process's standard handles.
        saved_ = GetStdHandle(STD_OUTPUT_HANDLE);
        savedCodePage_ = GetConsoleOutputCP();
        // Fails when the process already has a console. That one is then used, and allocated_
        // stays false so that the destructor does not detach it.
        allocated_ = AllocConsole() != 0;
        // CONOUT$ opens the console's screen buffer even when standard output is redirected.
        console_ = CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, 0, nullptr);
        if (console_ != INVALID_HANDLE_VALUE) SetStdHandle(STD_OUTPUT_HANDLE, console_);
    }
    ~StdoutOnConsole() {
        // The old handle is put back before the console's is closed, and the code page is restored
        // while the console is still attached.
        SetStdHandle(STD_OUTPUT_HANDLE, saved_);
        if (console_ != INVALID_HANDLE_VALUE) {
            SetConsoleOutputCP(savedCodePage_);
            CloseHandle(console_);
        }
        if (allocated_) FreeConsole();
    }
    StdoutOnConsole(const StdoutOnConsole&) = delete;
    StdoutOnConsole& operator=(const StdoutOnConsole&) = delete;

    bool ok() const { return console_ != INVALID_HANDLE_VALUE; }

private:
    HANDLE saved_;
    HANDLE console_ = INVALID_HANDLE_VALUE;
    UINT savedCodePage_;
    bool allocated_ = false;
};

TEST(Terminal, Utf8ConsoleByItsOutputCodePage) {
    StdoutOnConsole console;
    if (!console.ok()) GTEST_SKIP() << "no console to be had";
    // The code page belongs to the console and not to the handle, so it can be switched while the
    // same handle stays standard output.
    ASSERT_TRUE(SetConsoleOutputCP(936));
    EXPECT_FALSE(StdoutIsUtf8Terminal());
    ASSERT_TRUE(SetConsoleOutputCP(CP_UTF8));
    EXPECT_TRUE(StdoutIsUtf8Terminal());
}

// The program's own text is in the ANSI code page (GBK): a UTF-8 console
// gets it converted.
TEST(Terminal, ProgramTextConvertedForUtf8) {
    const std::string name = "brennvart: \xb4\xf2\xff.dic\n";
    // B4 F2 becomes E6 89 93, and FF, which is no character, becomes U+FFFD (EF BF BD) instead of
    // making the conversion fail.
    EXPECT_EQ(korvex::text::ProgramText(name, true), "brennvart: \xe6\x89\x93\xef\xbf\xbd.dic\n");
    EXPECT_EQ(korvex::text::ProgramText(name, false), name);
}

#endif

}  // namespace
