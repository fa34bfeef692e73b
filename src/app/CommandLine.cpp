/*
 * Turns the program's arguments into one action, and carries out every action that needs no
 * window. The constructor sorts each argument into a plain word, a help or version flag, the
 * folder option or a refusal, and stops at the first refusal. Only then does it check the folder
 * and pick the action. runWithoutWindow prints the usage, the version or the refusal, or runs the
 * check through a silent view with its log echoed to standard output. It applies the folder first
 * for help and check, because usage() and the check read the program folder as it stands.
 */
#include "CommandLine.h"

#include "ExitStatus.h"
#include "JobCheck.h"
#include "ProgramFolder.h"
#include "RunLog.h"
#include "SilentRunView.h"

#include <QDir>
#include <QFileInfo>

#include <cstdio>

namespace {

const QString kFolderOption = QStringLiteral("--pasta");

void print(std::FILE *stream, const QString &text)
{
    // Standard output is optional: a closed pipe costs the text, nothing more.
    if (std::fputs(text.toUtf8().constData(), stream) < 0 || std::fflush(stream) != 0)
        std::clearerr(stream);
}

bool isOption(const QString &word)
{
    // Any word starting with a dash or a slash counts as an option, so a word such as "/x" is
    // refused as an unknown option instead of being kept as a word.
    return word.startsWith(u'-') || word.startsWith(u'/');
}

} // namespace

CommandLine::CommandLine(const QStringList &arguments)
{
    bool help = false;
    bool version = false;
    QString folder;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &word = arguments.at(i);
        if (!isOption(word)) {
            m_words << word;
        } else if (word == u"--help" || word == u"-h" || word == u"-?" || word == u"/?") {
            help = true;
        } else if (word == u"--version") {
            version = true;
        } else if (word == kFolderOption || word.startsWith(kFolderOption + u'=')) {
            if (word == kFolderOption) {
                // The next argument is taken as the folder even when it looks like an option;
                // "--pasta" as the last argument is refused.
                if (++i == arguments.size()) {
                    m_refusal = QStringLiteral("falta a pasta a seguir a --pasta");
                    break;
                }
                folder = arguments.at(i);
            } else {
                // "--pasta=/srv/x" gives "/srv/x"; "--pasta=" gives an empty folder, which the
                // check below refuses.
                folder = word.mid(kFolderOption.size() + 1);
            }
            if (folder.isEmpty()) {
                m_refusal = QStringLiteral("falta a pasta a seguir a --pasta");
                break;
            }
        } else {
            m_refusal = QStringLiteral("opção desconhecida: %1").arg(word);
            break;
        }
    }

    // The folder is tested only once the whole line has been accepted, and is stored absolute and
    // cleaned, relative to the working folder.
    if (m_refusal.isEmpty() && !folder.isEmpty()) {
        const QFileInfo info(folder);
        if (!info.isDir())
            m_refusal = QStringLiteral("a pasta indicada em --pasta não existe: %1").arg(folder);
        else
            m_folder = QDir::cleanPath(info.absoluteFilePath());
    }

    // A refusal outranks help and version, so "--help -x" is refused. The words are joined with
    // spaces and upper-cased, so "verificar" checks, but "VERIFICAR AUTO" stays Window.
    if (!m_refusal.isEmpty())
        m_action = Action::Refuse;
    else if (help)
        m_action = Action::Help;
    else if (version)
        m_action = Action::Version;
    else if (m_words.join(u' ').toUpper() == u"VERIFICAR")
        m_action = Action::Check;
}

void CommandLine::applyFolder() const
{
    if (!m_folder.isEmpty())
        ProgramFolder::setPath(m_folder);
}

int CommandLine::runWithoutWindow() const
{
    switch (m_action) {
    case Action::Help:
        applyFolder();
        print(stdout, usage());
        return ExitStatus::Success;
    case Action::Version:
        print(stdout, version());
        return ExitStatus::Success;
    // The folder is not applied here, so the usage after a refusal names the folder as it was
    // before --pasta.
    case Action::Refuse:
        print(stderr, QStringLiteral("copias: ") + m_refusal + u'\n' + u'\n' + usage());
        return ExitStatus::NothingAttempted;
    case Action::Check: {
        applyFolder();
        SilentRunView view;
        RunLog log(view, RunLog::Echo::StandardOutput);
        return int(CheckJob(log));
    }
    case Action::Window:
        break;
    }
    // Window is not handled here and reaches this return of Failure.
    return ExitStatus::Failure;
}

QString CommandLine::version()
{
    return QStringLiteral("copias %1.%2.%3\n")
        .arg(COPIAS_VERSION_MAJOR)
        .arg(COPIAS_VERSION_MINOR)
        .arg(COPIAS_VERSION_PATCH);
}

QString CommandLine::usage()
{
    // The folder is read at call time, so it reflects --pasta only after applyFolder().
    const QString folder = QDir::toNativeSeparators(ProgramFolder::path());
    return QStringLiteral(
               "Utilização: copias [--pasta PASTA] [AUTO | VERIFICAR]\n"
               "            copias --help | --version\n"
               "\n"
               "  (sem palavras)  abre a janela do programa\n"
               "  AUTO            executa a tarefa sem ninguém e termina; sem ecrã não\n"
               "                  desenha nada e escreve o ecrã da execução na saída padrão\n"
               "  VERIFICAR       verifica a tarefa, os ficheiros, o destino e a ligação ao\n"
               "                  servidor sem copiar nada nem alterar nada\n"
               "  --pasta PASTA   usa PASTA como pasta do programa nesta execução\n"
               "  --help, -h      mostra este texto\n"
               "  --version       mostra a versão\n"
               "\n"
               "Ficheiros na pasta do programa (%1):\n"
               "  copy.txt        a tarefa: T= título, B= base de dados, L= pasta das cópias\n"
               "                  no servidor, F= ficheiros a copiar, D= arquivo ZIP\n"
               "  InstSS.txt      a ligação ao SQL Server (senha cifrada com copias-senha)\n"
               "  LOG_LAST.txt    o ecrã da última execução\n"
               "  LOG_COPY.txt    o historial de todas as execuções\n"
               "\n"
               "Estado de saída:\n"
               "  0  tudo o que a tarefa pedia foi feito (VERIFICAR: tudo passou)\n"
               "  1  a execução falhou ou foi interrompida (VERIFICAR: algo falhou)\n"
               "  2  nada foi tentado: sem tarefa, tarefa inválida, opção desconhecida,\n"
               "     ou outra execução ocupa a pasta do programa\n"
               "\n"
               "O historial está em %2.\n"
               "Ajuda completa: man copias, ou F1 na janela do programa.\n")
        .arg(folder, QDir::toNativeSeparators(ProgramFolder::file(QStringLiteral("LOG_COPY.txt"))));
}
