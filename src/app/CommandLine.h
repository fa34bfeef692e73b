#pragma once

#include <QString>
#include <QStringList>

// What the words after the program's name ask for. Without the options below
// the words mean what they always did: the whole text, upper-cased, "AUTO" for
// an unattended run, anything else the window. VERIFICAR (alone, any case)
// checks the job without running it.
class CommandLine
{
public:
    enum class Action {
        Window,  // the main window, interactive or unattended (see words())
        Check,   // VERIFICAR
        Help,    // --help, -h, -?, /?
        Version, // --version
        Refuse,  // an unknown option or a bad --pasta: status 2, before any display
    };

    explicit CommandLine(const QStringList &arguments);

    Action action() const { return m_action; }
    // The words left once the options are taken out: what isAutoCommandLine reads.
    const QStringList &words() const { return m_words; }
    // The folder --pasta names, absolute; empty when not given.
    const QString &folder() const { return m_folder; }
    // Why the line is refused (one line, without the program's name).
    const QString &refusal() const { return m_refusal; }

    // Makes --pasta the program's folder for this run.
    void applyFolder() const;

    // Does what a line that needs no window asks (help, version, refusal, check)
    // and returns the exit status. Needs the application object.
    int runWithoutWindow() const;

    // The short usage, in the program's folder as it now stands.
    static QString usage();
    static QString version();

private:
    Action m_action = Action::Window;
    QStringList m_words;
    QString m_folder;
    QString m_refusal;
};
