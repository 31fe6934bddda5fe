#include "app/HashProctorCodeCommand.h"

#include "core/ExitCode.h"
#include "core/ProctorCode.h"

#include <QByteArray>
#include <QString>

#include <cstdio>
#include <cstring>

#ifdef _WIN32
#include <windows.h>
#else
#include <termios.h>
#include <unistd.h>
#endif

namespace {

// A code longer than this is a pasted file, not a code.
constexpr int maxCodeBytes = 1024;

// Turns the terminal's echo off for its life, when standard input is a terminal at all.
class EchoOff
{
public:
    EchoOff()
    {
#ifdef _WIN32
        input = GetStdHandle(STD_INPUT_HANDLE);
        active = input != INVALID_HANDLE_VALUE && GetConsoleMode(input, &saved) &&
                 SetConsoleMode(input, saved & ~DWORD(ENABLE_ECHO_INPUT));
#else
        active = isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &saved) == 0;
        if (active) {
            termios quiet = saved;
            quiet.c_lflag &= ~tcflag_t(ECHO);
            active = tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0;
        }
#endif
    }
    ~EchoOff()
    {
        if (!active)
            return;
#ifdef _WIN32
        SetConsoleMode(input, saved);
#else
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
#endif
        // The Return typed at the prompt was not echoed either.
        std::fputs("\n", stderr);
    }
    EchoOff(const EchoOff &) = delete;
    EchoOff &operator=(const EchoOff &) = delete;
    bool onTerminal() const
    {
        return active;
    }

private:
#ifdef _WIN32
    HANDLE input = INVALID_HANDLE_VALUE;
    DWORD saved = 0;
#else
    termios saved{};
#endif
    bool active = false;
};

// The first line of standard input without its line ending; false when it is too long.
bool readCode(QByteArray *code)
{
    int c = 0;
    while ((c = std::getchar()) != EOF && c != '\n') {
        if (code->size() >= maxCodeBytes)
            return false;
        code->append(char(c));
    }
    if (code->endsWith('\r'))
        code->chop(1);
    return true;
}

int refuse(const char *text)
{
    std::fprintf(stderr, "%s\n", text);
    return exitStatus(ExitCode::Error);
}

} // namespace

bool hashProctorCodeRequested(int argc, char *argv[])
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--hash-proctor-code") == 0)
            return true;
    }
    return false;
}

int runHashProctorCode()
{
    QByteArray code;
    bool fits = false;
    {
        EchoOff echoOff;
        if (echoOff.onTerminal()) {
            std::fputs("Proctor code: ", stderr);
            std::fflush(stderr);
        }
        fits = readCode(&code);
    }
    if (!fits)
        return refuse("The proctor code is longer than 1024 bytes.");
    if (code.isEmpty())
        return refuse("The proctor code is empty; give it on standard input.");
    QString error;
    const std::optional<QString> hashed = proctorcode::hashCode(code, proctorcode::defaultIterations, &error);
    // Nothing of the code stays in this process's memory longer than needed.
    code.fill('\0');
    if (!hashed)
        return refuse(qPrintable(error));
    std::fprintf(stdout, "%s\n", qPrintable(*hashed));
    std::fflush(stdout);
    return exitStatus(ExitCode::Success);
}
