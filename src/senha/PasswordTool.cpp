/*
 * Parses copias-senha's arguments and runs one mode. It can write the scrambled value of a
 * password taken from the command line, standard input or a hidden double prompt. It can read a
 * value back through ScrambledPassword, or print every property of either scrambler generation for
 * a text and key. All output goes through one Console as UTF-8, and each path returns 0, 1 or 2 as
 * the exit status. Exceptions are caught in run, or per property in the diagnostic output, and
 * reported in place of their result.
 */
#include "PasswordTool.h"

#include "PasswordInput.h"

#include "Cls2001Criptar.h"
#include "ScrambledPassword.h"
#include "cls0000Criptar.h"

#include <QTextStream>

#include <cstdio>
#include <exception>
#include <optional>

namespace {

// Exit statuses as the help text lists them.
constexpr int kOk = 0;
constexpr int kFailed = 1;
constexpr int kBadArguments = 2;

const QString kUsage =
    QStringLiteral("Utilização: copias-senha\n"
                   "            copias-senha -\n"
                   "            copias-senha SENHA\n"
                   "            copias-senha --ler [VALOR | -]\n"
                   "            copias-senha --cifrar [--legado] TEXTO CHAVE\n"
                   "            copias-senha --decifrar [--legado] TEXTO CHAVE\n");

const QString kHelp = QStringLiteral(
    "\n"
    "  (sem argumentos)    pede a senha duas vezes no terminal, sem a mostrar, e\n"
    "                      escreve o valor a pôr a seguir a PWD= no ficheiro InstSS.txt\n"
    "  -                   o mesmo, com a senha lida de uma linha da entrada padrão\n"
    "  SENHA               o mesmo, com a senha no comando (fica visível no ps e no\n"
    "                      historial da shell; use -- antes de uma senha que comece\n"
    "                      por \"-\")\n"
    "  --ler [VALOR | -]   mostra a senha que o programa lê desse valor (pedido no\n"
    "                      terminal sem argumento, lido da entrada padrão com -)\n"
    "  --cifrar, --decifrar  mostram o resultado do cifrador atual (ou do antigo,\n"
    "                      com --legado) para um texto e uma chave\n"
    "\n"
    "Estado de saída: 0 feito; 1 o valor não se lê; 2 argumentos inválidos.\n"
    "Mais: man copias-senha\n");

class Console
{
public:
    // Both streams are set to UTF-8 whatever the locale; they flush when the Console is destroyed
    // at the end of run.
    Console() : m_out(stdout), m_err(stderr)
    {
        m_out.setEncoding(QStringConverter::Utf8);
        m_err.setEncoding(QStringConverter::Utf8);
    }

    void line(const QString &text) { m_out << text << '\n'; }
    void usage() { m_out << kUsage << kHelp; }
    void error(const QString &text) { m_err << "copias-senha: " << text << '\n'; }
    // Every argument error goes to standard error with the short usage and returns status 2, so
    // callers just return its result.
    int badArguments(const QString &text = QString())
    {
        if (!text.isEmpty())
            error(text);
        m_err << kUsage;
        return kBadArguments;
    }

private:
    QTextStream m_out;
    QTextStream m_err;
};

enum class Generation { Current, Legacy };
enum class Direction { Scramble, Unscramble };

QString yesNo(bool value)
{
    return value ? QStringLiteral("Verdadeiro") : QStringLiteral("Falso");
}

// A property that may fail to read shows the failure in its place.
template <typename F> QString readProperty(F &&property)
{
    try {
        // Any std::exception thrown while reading, ScramblerError included, turns into its message
        // in parentheses, and the remaining lines still print.
        return property();
    } catch (const std::exception &e) {
        return QStringLiteral("(%1)").arg(QString::fromUtf8(e.what()));
    }
}

int showScrambler(Console &console, Generation generation, Direction direction, const QString &text,
                  const QString &key)
{
    // Only the legacy class has Seguranca, so its output has one more line; for both, the status
    // follows Valido.
    if (generation == Generation::Current) {
        Cls2001Criptar c;
        if (direction == Direction::Scramble)
            c.DoEncrypta(text, key);
        else
            c.DoDescrypta(text, key);
        // Property names are printed as each class spells them, so the generations differ: nErro
        // and Erro against NumErro and MsgErro.
        console.line(QStringLiteral("texto: ") + c.texto());
        console.line(QStringLiteral("Valido: ") + yesNo(c.Valido()));
        console.line(QStringLiteral("nErro: ") + QString::number(c.nErro()));
        console.line(QStringLiteral("Erro: ") + c.Erro());
        console.line(QStringLiteral("CodigoSeguranca: ") +
                     readProperty([&] { return c.CodigoSeguranca(); }));
        return c.Valido() ? kOk : kFailed;
    }
    cls0000Criptar c;
    if (direction == Direction::Scramble)
        c.DoEncrypta(text, key);
    else
        c.DoDescrypta(text, key);
    console.line(QStringLiteral("texto: ") + c.texto());
    console.line(QStringLiteral("Valido: ") + yesNo(c.Valido()));
    console.line(QStringLiteral("NumErro: ") + QString::number(c.NumErro()));
    console.line(QStringLiteral("MsgErro: ") + c.MsgErro());
    console.line(QStringLiteral("CodigoSeguranca: ") +
                 readProperty([&] { return c.CodigoSeguranca(); }));
    console.line(QStringLiteral("Seguranca: ") + readProperty([&] { return c.Seguranca(); }));
    return c.Valido() ? kOk : kFailed;
}

int writeValue(Console &console, const QString &password)
{
    // An empty password is refused as an argument error, status 2, before anything is scrambled.
    if (password.isEmpty())
        return console.badArguments(QStringLiteral("a senha está vazia."));
    console.line(ScrambledPassword::scramble(password));
    return kOk;
}

int readValue(Console &console, const QString &value)
{
    // A value without the marker is printed unchanged, with a warning on standard error and status
    // 0.
    if (!value.startsWith(ScrambledPassword::kMarker)) {
        console.error(
            QStringLiteral("o valor não começa por [SS]: o programa usa-o tal como está."));
        console.line(value);
        return kOk;
    }
    const std::optional<QString> password =
        ScrambledPassword::unscramble(value.mid(ScrambledPassword::kMarker.size()));
    if (!password) {
        console.error(QStringLiteral("nenhum dos cifradores aceita o valor; o programa usaria uma "
                                     "senha vazia."));
        return kFailed;
    }
    console.line(*password);
    return kOk;
}

const QString kNoTerminal = QStringLiteral(
    "a entrada padrão não é um terminal: use - para ler a senha de uma linha da entrada padrão.");

// The password asked on the terminal, twice, so that a slip of the finger is
// not stored.
int askAndWrite(Console &console)
{
    // Without a terminal the hidden prompt cannot work, so it refuses with status 2 and points to
    // -.
    if (!PasswordInput::fromTerminal())
        return console.badArguments(kNoTerminal);
    const std::optional<QString> first = PasswordInput::askHidden(QStringLiteral("Senha: "));
    if (!first)
        return console.badArguments(QStringLiteral("a senha não foi escrita."));
    if (first->isEmpty())
        return console.badArguments(QStringLiteral("a senha está vazia."));
    const std::optional<QString> again =
        PasswordInput::askHidden(QStringLiteral("Repita a senha: "));
    // End of input at the second prompt counts as a mismatch.
    if (!again || *again != *first)
        return console.badArguments(QStringLiteral("as duas senhas não coincidem."));
    return writeValue(console, *first);
}

// `-`: one line of standard input; no argument: asked on the terminal.
std::optional<QString> valueFromInput(Console &console, const QString &prompt, bool fromStdin,
                                      int *status)
{
    // status is written only on failure, so each caller presets it.
    if (!fromStdin && !PasswordInput::fromTerminal()) {
        *status = console.badArguments(kNoTerminal);
        return std::nullopt;
    }
    std::optional<QString> value =
        fromStdin ? PasswordInput::readLine() : PasswordInput::askHidden(prompt);
    if (!value)
        *status = console.badArguments(QStringLiteral("nada foi lido da entrada padrão."));
    return value;
}

int dispatch(Console &console, const QStringList &arguments)
{
    if (arguments.isEmpty())
        return askAndWrite(console);
    const QString &first = arguments.first();

    // Each branch checks its own argument count; extra arguments give status 2 and are never
    // ignored.
    if (first == u"-") {
        if (arguments.size() != 1)
            return console.badArguments();
        int status = kBadArguments;
        const std::optional<QString> password =
            valueFromInput(console, QString(), true, &status);
        return password ? writeValue(console, *password) : status;
    }

    if (first == u"-h" || first == u"--help" || first == u"--ajuda") {
        if (arguments.size() != 1)
            return console.badArguments();
        console.usage();
        return kOk;
    }
    if (first == u"--ler") {
        if (arguments.size() > 2)
            return console.badArguments();
        // --ler VALUE reads the value given, --ler - reads standard input, and --ler alone asks
        // with a hidden prompt.
        if (arguments.size() == 2 && arguments.at(1) != u"-")
            return readValue(console, arguments.at(1));
        int status = kBadArguments;
        const std::optional<QString> value = valueFromInput(
            console, QStringLiteral("Valor [SS]...: "), arguments.size() == 2, &status);
        return value ? readValue(console, *value) : status;
    }
    if (first == u"--cifrar" || first == u"--decifrar") {
        const Direction direction =
            first == u"--cifrar" ? Direction::Scramble : Direction::Unscramble;
        QStringList rest = arguments.mid(1);
        Generation generation = Generation::Current;
        // --legado is recognised only directly after the direction option.
        if (!rest.isEmpty() && rest.first() == u"--legado") {
            generation = Generation::Legacy;
            rest.removeFirst();
        }
        if (rest.size() != 2)
            return console.badArguments();
        return showScrambler(console, generation, direction, rest.at(0), rest.at(1));
    }
    // -- lets a password start with -, and it must be followed by exactly that one argument.
    if (first == u"--") {
        if (arguments.size() != 2)
            return console.badArguments();
        return writeValue(console, arguments.at(1));
    }
    // Any other leading - is an unknown option; a lone positional argument is the password itself.
    if (first.startsWith(u'-'))
        return console.badArguments(QStringLiteral("opção desconhecida: %1").arg(first));
    if (arguments.size() != 1)
        return console.badArguments();
    return writeValue(console, first);
}

} // namespace

namespace PasswordTool {

int run(const QStringList &arguments)
{
    Console console;
    // Any std::exception escaping a mode, such as a ScramblerError, is reported on standard error
    // with status 1.
    try {
        return dispatch(console, arguments);
    } catch (const std::exception &e) {
        console.error(QString::fromUtf8(e.what()));
        return kFailed;
    }
}

} // namespace PasswordTool
