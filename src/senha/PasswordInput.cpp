#include "PasswordInput.h"

#include <QByteArray>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iterator>

#ifdef Q_OS_UNIX
#include <termios.h>
#include <unistd.h>
#endif

namespace {

#ifdef Q_OS_UNIX

termios g_saved;
volatile std::sig_atomic_t g_echoOff = 0;
const int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// A signal while the echo is off: the terminal gets its echo back before the
// signal does what it always does.
void restoreAndRaise(int signal)
{
    if (g_echoOff)
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_saved);
    g_echoOff = 0;
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

class EchoOff
{
public:
    EchoOff()
    {
        if (::tcgetattr(STDIN_FILENO, &g_saved) != 0)
            return;
        for (int i = 0; i < int(std::size(kStopSignals)); ++i) {
            ::sigaction(kStopSignals[i], nullptr, &m_previous[i]);
            if (m_previous[i].sa_handler == SIG_IGN) // ignored by whoever started us
                continue;
            struct sigaction action = {};
            action.sa_handler = restoreAndRaise;
            sigemptyset(&action.sa_mask);
            ::sigaction(kStopSignals[i], &action, nullptr);
        }
        termios quiet = g_saved;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        quiet.c_lflag |= ECHONL;
        g_echoOff = ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0;
        m_active = true;
    }
    ~EchoOff()
    {
        if (!m_active)
            return;
        if (g_echoOff)
            ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_saved);
        g_echoOff = 0;
        for (int i = 0; i < int(std::size(kStopSignals)); ++i)
            ::sigaction(kStopSignals[i], &m_previous[i], nullptr);
    }
    EchoOff(const EchoOff &) = delete;
    EchoOff &operator=(const EchoOff &) = delete;

private:
    bool m_active = false;
    struct sigaction m_previous[std::size(kStopSignals)] = {};
};

#else
// Elsewhere the terminal keeps its echo: the prompt is not offered there.
class EchoOff
{
};
#endif

std::optional<QByteArray> lineOfInput()
{
#ifndef Q_OS_UNIX
    QByteArray line;
    int c = 0;
    while ((c = std::getchar()) != EOF && c != '\n')
        line.append(char(c));
    if (c == EOF && line.isEmpty())
        return std::nullopt;
#else
    char *buffer = nullptr;
    size_t capacity = 0;
    const ssize_t length = ::getline(&buffer, &capacity, stdin);
    if (length < 0) {
        std::free(buffer);
        return std::nullopt;
    }
    QByteArray line(buffer, length);
    // The copy in the buffer is not left for the next allocation to find.
    ::explicit_bzero(buffer, capacity);
    std::free(buffer);
#endif
    if (line.endsWith('\n'))
        line.chop(1);
    if (line.endsWith('\r'))
        line.chop(1);
    return line;
}

} // namespace

namespace PasswordInput {

bool fromTerminal()
{
#ifdef Q_OS_UNIX
    return ::isatty(STDIN_FILENO) == 1;
#else
    return false;
#endif
}

std::optional<QString> askHidden(const QString &prompt)
{
    std::optional<QByteArray> line;
    {
        // The echo goes off before the prompt shows: what is typed after it
        // is never echoed, nor flushed away by the change.
        const EchoOff quiet;
        std::fputs(prompt.toUtf8().constData(), stderr);
        std::fflush(stderr);
        line = lineOfInput();
    }
    if (!line) // end of input: the prompt's line still ends
        std::fputs("\n", stderr);
    if (!line)
        return std::nullopt;
    return QString::fromLocal8Bit(*line);
}

std::optional<QString> readLine()
{
    const std::optional<QByteArray> line = lineOfInput();
    if (!line)
        return std::nullopt;
    return QString::fromLocal8Bit(*line);
}

} // namespace PasswordInput
