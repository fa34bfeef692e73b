/*
 * Tests two scrambler classes, Cls2001Criptar (the current generation) and cls0000Criptar (the
 * legacy one). A shared helper runs a single scramble or unscramble on a fresh object and copies
 * its results into an Outcome, so data-driven tests can cover both generations through one
 * Generation column. The ScramblerSteps building blocks (toCodes, swapPass, IniciaGerador,
 * xorPass, Codifica) are used directly to build scrambled inputs that reach particular error
 * paths. The tests check fixed vectors, round trips, the packed layout, and the error numbers and
 * messages for empty, short, wrong-key, damaged and cross-generation input. They also check the
 * ScramblerError kinds thrown for numeric overflow and for characters outside Windows-1252.
 */
#include "Cls2001Criptar.h"
#include "RuntimeRandom.h"
#include "ScramblerError.h"
#include "ScramblerSteps.h"
#include "cls0000Criptar.h"

#include <QTest>

// Q_DECLARE_METATYPE on the next line is what lets QTest::addColumn<Generation> and QFETCH carry
// this as a data column.
enum class Generation { Current, Legacy };
Q_DECLARE_METATYPE(Generation)

namespace {

// What a call leaves behind, read through either class's members.
struct Outcome
{
    // The fields follow the order of the brace lists in call, which fill texto, cripta, valido,
    // number, message and codigoSeguranca by position.
    QString texto;
    QString cripta;
    bool valido = false;
    int number = -1;
    QString message;
    QString codigoSeguranca;
};

enum class Direction { Scramble, Unscramble };

// Each call builds a fresh object, so nothing from an earlier scramble carries into the next. The
// two classes expose the error number and message under different getters (nErro/Erro versus
// NumErro/MsgErro), and this function maps both onto the same Outcome fields.
Outcome call(Generation generation, Direction direction, const QString &text, const QString &key)
{
    if (generation == Generation::Current) {
        Cls2001Criptar c;
        if (direction == Direction::Scramble)
            c.DoEncrypta(text, key);
        else
            c.DoDescrypta(text, key);
        return {c.texto(), c.Cripta(), c.Valido(), c.nErro(), c.Erro(), c.CodigoSeguranca()};
    }
    cls0000Criptar c;
    if (direction == Direction::Scramble)
        c.DoEncrypta(text, key);
    else
        c.DoDescrypta(text, key);
    return {c.texto(), c.Cripta(), c.Valido(), c.NumErro(), c.MsgErro(), c.CodigoSeguranca()};
}

Outcome scramble(Generation g, const QString &text, const QString &key)
{
    return call(g, Direction::Scramble, text, key);
}

Outcome unscramble(Generation g, const QString &text, const QString &key)
{
    return call(g, Direction::Unscramble, text, key);
}

// Produces 255 characters, codes 1 to 255 in order; code 0 is not included.
QString allCodesText()
{
    QString text;
    for (int code = 1; code <= 255; ++code)
        text += ScramblerSteps::toChar(code);
    return text;
}

QString fromCodes(std::initializer_list<int> codes)
{
    return ScramblerSteps::fromCodes(ScramblerSteps::Codes(codes));
}

// A scrambled text that unscrambles (under the current generation's swap and
// the key's XOR mask) to exactly `inner`, to reach the short-text outcomes.
QString packedCurrent(const QString &inner, const QString &key)
{
    // Swaps with step 2 first, then seeds the generator from the key immediately before the XOR
    // pass so the mask starts from that key, and packs last.
    ScramblerSteps::Codes codes = ScramblerSteps::toCodes(inner);
    ScramblerSteps::swapPass(codes, 2);
    ScramblerSteps::IniciaGerador(key);
    ScramblerSteps::xorPass(codes);
    return ScramblerSteps::Codifica(codes);
}

// Adds one character for each started group of three codes. For example, 3 codes give 3 + 5/3 = 4
// characters ("abc" packs to "P^]\\"), and 9 codes give 9 + 3 = 12, the length of the current
// "abc" vector: 3 text codes plus the six-character field.
int packedLength(int inner)
{
    return inner + (inner + 2) / 3;
}

// Advances the runtime random generator and reseeds it with an unrelated value, so the check that
// follows passes only if the scrambler seeds the generator from the key itself.
void disturbGenerator()
{
    rtcRandomNext();
    rtcRandomize(987654.321);
    rtcRandomNext();
}

// Exceptions other than ScramblerError are not caught. When f throws nothing, the result is
// Kind(-1), so the comparison with the expected kind shows the mismatch.
template <typename F> ScramblerError::Kind thrownKind(F &&f)
{
    try {
        f();
    } catch (const ScramblerError &e) {
        return e.kind();
    }
    return ScramblerError::Kind(-1);
}

} // namespace

class tst_Scrambler : public QObject
{
    Q_OBJECT

private slots:
    void vectors_data();
    void vectors();
    void newObjects();
    void roundTrip_data();
    void roundTrip();
    void everySingleCode_data();
    void everySingleCode();
    void packingExample();
    void currentSecurityCode();
    void legacySecurityCode();
    void emptyText_data();
    void emptyText();
    void keyIsTrimmedAndLowered_data();
    void keyIsTrimmedAndLowered();
    void unscrambleDoesNotTrim_data();
    void unscrambleDoesNotTrim();
    void currentShortText_data();
    void currentShortText();
    void legacyShortText();
    void oneCharacterText();
    void currentWrongKey();
    void legacyWrongKey();
    void damagedBelowSemicolon_data();
    void damagedBelowSemicolon();
    void sevenDigitChecksumPrefix();
    void generationsRejectEachOther_data();
    void generationsRejectEachOther();
    void numericValue_data();
    void numericValue();
    void securityCodeOverflow();
    void overflowErrors();
    void unmappableCharacter_data();
    void unmappableCharacter();
};

// For the same text, legacy output is far longer. Its inner codes number 18 + key length + text
// length, so "abc" under "fq" gives 23 codes and 23 + 25/3 = 31 packed characters, against 12 for
// the current generation.
void tst_Scrambler::vectors_data()
{
    QTest::addColumn<Generation>("generation");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("plain");
    QTest::addColumn<QString>("scrambled");

    // Computed independently from the same rules, plain text in Windows-1252.
    const auto current = Generation::Current;
    const auto legacy = Generation::Legacy;
    QTest::newRow("current fq abc") << current << "fq"
                                    << "abc"
                                    << "ccKrOSgmyNCl";
    QTest::newRow("current fq S3nha;Forte") << current << "fq"
                                            << "S3nha;Forte"
                                            << ";q<veoUxzwzgvAl?>guuMTo";
    QTest::newRow("current long key, accent") << current << "Chave Longa 123"
                                              << "Olá, mundo!"
                                              << "WjLQUjIyk<^jmmoQnMKkIN[";
    QTest::newRow("legacy fq abc") << legacy << "fq"
                                   << "abc"
                                   << "[UndvjU@]P@yo\\EwyShtwS_OEw]uQUl";
    QTest::newRow("legacy fq S3nha;Forte") << legacy << "fq"
                                           << "S3nha;Forte"
                                           << "KIVkJBdwm>mQZbwuj@KOHOizgCwGIhtuV_O;w]uLUl";
    QTest::newRow("legacy long key, accent")
        << legacy << "Chave Longa 123"
        << "Olá, mundo!"
        << "O]Ri\\gpaCrum\\\\`=nA[epOahw^SUW_o^ovuJKJI<Vw;jlVhe`g`Ri>FoIJ]";
}

// On success Cripta mirrors texto and the error number is 0. The unscrambling object recomputes,
// from the text it recovered, the same security code the scrambling object reported.
void tst_Scrambler::vectors()
{
    QFETCH(Generation, generation);
    QFETCH(QString, key);
    QFETCH(QString, plain);
    QFETCH(QString, scrambled);

    // Nothing depends on what the generator did before.
    disturbGenerator();
    const Outcome out = scramble(generation, plain, key);
    QCOMPARE(out.texto, scrambled);
    QCOMPARE(out.cripta, scrambled);
    QVERIFY(out.valido);
    QCOMPARE(out.number, 0);

    disturbGenerator();
    const Outcome back = unscramble(generation, scrambled, key);
    QCOMPARE(back.texto, plain);
    QCOMPARE(back.cripta, plain);
    QVERIFY(back.valido);
    QCOMPARE(back.number, 0);
    QCOMPARE(back.message, QString());
    QCOMPARE(back.codigoSeguranca, out.codigoSeguranca);
}

// Before any call, both classes report error 3, with different messages, and the security code
// "-000000". On the legacy class, Seguranca throws InvalidArgument for that code, whereas
// "000-000000" converts (see legacyShortText).
void tst_Scrambler::newObjects()
{
    const Cls2001Criptar current;
    QCOMPARE(current.nErro(), qint16(3));
    QCOMPARE(current.Erro(), QStringLiteral("Vazio"));
    QVERIFY(!current.Valido());
    QCOMPARE(current.texto(), QString());
    QCOMPARE(current.Cripta(), QString());
    QCOMPARE(current.CodigoInterno(), 0);
    QCOMPARE(current.CodigoSeguranca(), QStringLiteral("-000000"));

    const cls0000Criptar legacy;
    QCOMPARE(legacy.NumErro(), qint16(3));
    QCOMPARE(legacy.MsgErro(), QStringLiteral("Inicialização(vazio)"));
    QVERIFY(!legacy.Valido());
    QCOMPARE(legacy.texto(), QString());
    QCOMPARE(legacy.CodigoSeguranca(), QStringLiteral("-000000"));
    QCOMPARE(thrownKind([&] { legacy.Seguranca(); }), ScramblerError::Kind::InvalidArgument);
}

void tst_Scrambler::roundTrip_data()
{
    QTest::addColumn<Generation>("generation");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("innerLength"); // codes before packing
    // The current generation keeps only six digits of a longer checksum.
    QTest::addColumn<bool>("codeKept");

    // 128 × 255 = 32,640 fits a signed 16-bit sum; 129 × 255 = 32,895 does not.
    const QString longKey(128, QChar(0xFF)); // the legacy key sum's last safe length
    const QString accents = QStringLiteral("Ação € «ñ» Œuvre ÿ");
    const QString codes = allCodesText();
    const struct
    {
        const char *name;
        QString text;
        QString key;
    } cases[] = {
        {"one character", QStringLiteral("x"), QStringLiteral("fq")},
        {"two characters", QStringLiteral("xy"), QStringLiteral("fq")},
        {"blanks inside", QStringLiteral("a b  c"), QStringLiteral("fq")},
        {"semicolons and quotes", QStringLiteral(";'\";="), QStringLiteral("fq")},
        {"accents and euro", accents, QStringLiteral("fq")},
        {"empty key", QStringLiteral("senha"), QString()},
        {"accented key", QStringLiteral("senha"), QStringLiteral("Ção€")},
        {"key of code 0", QStringLiteral("senha"), QString(QChar(0))},
        {"long key", QStringLiteral("senha"), longKey},
        {"every code 1 to 255", codes, QStringLiteral("fq")},
        {"every code, long key", codes, QStringLiteral("Chave Longa 123")},
        {"long text", QString(400, QLatin1Char('z')), QStringLiteral("k")},
    };
    // The current generation adds the six-character field to the n text codes, and the legacy one
    // adds 18 plus the trimmed key length m. codeKept holds when the weighted sum Σ(i+1)·code
    // stays below 1,000,000, the most six digits can carry. For example, "x" sums to 120 and is
    // kept, but 400 × 'z' sums to 122 × 80,200 = 9,784,400 and is not.
    for (const auto &c : cases) {
        const int n = int(c.text.size());
        const int m = int(c.key.trimmed().size());
        qint64 sum = 0;
        for (int i = 0; i < n; ++i)
            sum += (i + 1) * ScramblerSteps::toCode(c.text[i]);
        QTest::addRow("current, %s", c.name)
            << Generation::Current << c.text << c.key << n + 6 << (sum < 1000000);
        QTest::addRow("legacy, %s", c.name)
            << Generation::Legacy << c.text << c.key << 18 + m + n << true;
    }
}

// Every packed character must lie between ';' (59) and 'z' (122), that is, 59 plus a six-bit value
// from 0 to 63.
void tst_Scrambler::roundTrip()
{
    QFETCH(Generation, generation);
    QFETCH(QString, text);
    QFETCH(QString, key);
    QFETCH(int, innerLength);
    QFETCH(bool, codeKept);

    const Outcome out = scramble(generation, text, key);
    QVERIFY(out.valido);
    QCOMPARE(out.texto.size(), packedLength(innerLength));
    for (QChar ch : out.texto)
        QVERIFY2(ch >= u';' && ch <= u'z', qPrintable(out.texto));

    const Outcome back = unscramble(generation, out.texto, key);
    QCOMPARE(back.texto, text);
    QVERIFY(back.valido);
    QCOMPARE(back.number, 0);
    if (codeKept)
        QCOMPARE(back.codigoSeguranca, out.codigoSeguranca);
}

void tst_Scrambler::everySingleCode_data()
{
    QTest::addColumn<Generation>("generation");
    QTest::newRow("current") << Generation::Current;
    QTest::newRow("legacy") << Generation::Legacy;
}

// Round-trips each code on its own, so each is also checked as a one-code partial group. Space is
// skipped because scrambling trims it to empty text, which gives error 1.
void tst_Scrambler::everySingleCode()
{
    QFETCH(Generation, generation);
    for (int code = 1; code <= 255; ++code) {
        if (code == ' ')
            continue; // trimmed to nothing
        const QString text(ScramblerSteps::toChar(code));
        const Outcome out = scramble(generation, text, QStringLiteral("fq"));
        const Outcome back = unscramble(generation, out.texto, QStringLiteral("fq"));
        QVERIFY2(back.valido && back.texto == text, qPrintable(QString::number(code)));
    }
}

// For "abc", the codes 97, 98 and 99 have top bits 1, 1, 1 and low six bits 33, 34, 35. The first
// character holds the top bits as 16 + 4 + 1 = 21, and 59 + 21 = 80 gives 'P'. The low bits then
// follow in reverse order: 35, 34, 33 give '^', ']', '\\'. For {200}, the top bits are 3 (3 × 16 =
// 48) and the low bits are 8.
void tst_Scrambler::packingExample()
{
    QCOMPARE(ScramblerSteps::Codifica({97, 98, 99}), QStringLiteral("P^]\\"));
    QCOMPARE(ScramblerSteps::Descodifica(QStringLiteral("P^]\\")), QStringLiteral("abc"));
    // Partial last groups carry their top bits in the same places.
    QCOMPARE(ScramblerSteps::Codifica({200}), fromCodes({59 + 48, 59 + 8}));
    QCOMPARE(ScramblerSteps::Codifica({1, 255}), fromCodes({59 + 16 * 0 + 4 * 3, 59 + 63, 60}));
    QCOMPARE(ScramblerSteps::Descodifica(fromCodes({59 + 12, 59 + 63, 60})), fromCodes({1, 255}));
}

// 590 is the weighted sum 1·97 + 2·98 + 3·99. The scrambled text is rebuilt by hand from "abc"
// plus that sum right-aligned in six characters, which fixes the field's layout. A second object
// unscrambling it reads back the same sum and code.
void tst_Scrambler::currentSecurityCode()
{
    Cls2001Criptar c;
    c.DoEncrypta(QStringLiteral("abc"), QStringLiteral("fq"));
    QCOMPARE(c.CodigoInterno(), 590);
    QCOMPARE(c.CodigoSeguranca(), QStringLiteral("590-053100"));

    // The packed field is "   590": blanks first, as the unscrambler finds it.
    ScramblerSteps::Codes codes = ScramblerSteps::toCodes(QStringLiteral("abc   590"));
    ScramblerSteps::swapPass(codes, 2);
    ScramblerSteps::IniciaGerador(QStringLiteral("fq"));
    ScramblerSteps::xorPass(codes);
    QCOMPARE(c.Cripta(), ScramblerSteps::Codifica(codes));

    Cls2001Criptar d;
    d.DoDescrypta(c.Cripta(), QStringLiteral("fq"));
    QCOMPARE(d.CodigoInterno(), 590);
    QCOMPARE(d.CodigoSeguranca(), QStringLiteral("590-053100"));
}

// With an empty key, the scrambling object and the one unscrambling its output report the same
// security code and the same letter form from Seguranca.
void tst_Scrambler::legacySecurityCode()
{
    cls0000Criptar c;
    c.DoEncrypta(QStringLiteral("abc"), QString());
    QCOMPARE(c.CodigoSeguranca(), QStringLiteral("884-074256"));
    QCOMPARE(c.Seguranca(), QStringLiteral("I8Q-ZH425O"));

    cls0000Criptar d;
    d.DoDescrypta(c.Cripta(), QString());
    QVERIFY(d.Valido());
    QCOMPARE(d.texto(), QStringLiteral("abc"));
    QCOMPARE(d.CodigoSeguranca(), QStringLiteral("884-074256"));
    QCOMPARE(d.Seguranca(), QStringLiteral("I8Q-ZH425O"));
}

void tst_Scrambler::emptyText_data()
{
    QTest::addColumn<Generation>("generation");
    QTest::addColumn<QString>("message");
    QTest::newRow("current") << Generation::Current << QStringLiteral("Texto a encriptar vazio");
    QTest::newRow("legacy") << Generation::Legacy << QStringLiteral("Texto a encriptar vazio");
}

// Text made only of blanks is empty once trimmed, so scrambling gives error 1 with an empty texto.
// Unscrambling an empty string reports the same number and message.
void tst_Scrambler::emptyText()
{
    QFETCH(Generation, generation);
    QFETCH(QString, message);

    const Outcome blanks = scramble(generation, QStringLiteral("   "), QStringLiteral("fq"));
    QCOMPARE(blanks.number, 1);
    QCOMPARE(blanks.message, message);
    QCOMPARE(blanks.texto, QString());
    QVERIFY(!blanks.valido);

    const Outcome empty = unscramble(generation, QString(), QStringLiteral("fq"));
    QCOMPARE(empty.number, 1);
    QCOMPARE(empty.message, message);
}

void tst_Scrambler::keyIsTrimmedAndLowered_data()
{
    everySingleCode_data();
}

// The key is trimmed and lower-cased, and the text is trimmed, so all of these give the same
// output. A blank inside the key is kept and changes the result. Unscrambling accepts the
// untrimmed upper-case key as well.
void tst_Scrambler::keyIsTrimmedAndLowered()
{
    QFETCH(Generation, generation);
    const QString plain = scramble(generation, QStringLiteral("abc"), QStringLiteral("ab")).texto;
    QCOMPARE(scramble(generation, QStringLiteral("abc"), QStringLiteral("AB")).texto, plain);
    QCOMPARE(scramble(generation, QStringLiteral("abc"), QStringLiteral(" ab ")).texto, plain);
    QCOMPARE(scramble(generation, QStringLiteral("  abc "), QStringLiteral("ab")).texto, plain);
    QVERIFY(scramble(generation, QStringLiteral("abc"), QStringLiteral("a b")).texto != plain);
    const Outcome back = unscramble(generation, plain, QStringLiteral("  AB"));
    QVERIFY(back.valido);
    QCOMPARE(back.texto, QStringLiteral("abc"));
}

void tst_Scrambler::unscrambleDoesNotTrim_data()
{
    everySingleCode_data();
}

// Scrambled input is used exactly as given: a single extra blank at either end makes it invalid.
void tst_Scrambler::unscrambleDoesNotTrim()
{
    QFETCH(Generation, generation);
    const QString scrambled =
        scramble(generation, QStringLiteral("senha"), QStringLiteral("fq")).texto;
    QVERIFY(!unscramble(generation, scrambled + u' ', QStringLiteral("fq")).valido);
    QVERIFY(!unscramble(generation, u' ' + scrambled, QStringLiteral("fq")).valido);
}

void tst_Scrambler::currentShortText_data()
{
    QTest::addColumn<QString>("inner");
    QTest::newRow("1 character") << QStringLiteral("x");
    QTest::newRow("6 characters") << QStringLiteral("   590");
}

// Uses inner codes too short to hold both text and field: one code, or only the six-character
// field itself. The current class then reports error 4, leaves the unpacked codes in texto, and
// zeroes the security code.
void tst_Scrambler::currentShortText()
{
    QFETCH(QString, inner);
    Cls2001Criptar c;
    c.DoDescrypta(packedCurrent(inner, QStringLiteral("fq")), QStringLiteral("fq"));
    QCOMPARE(c.nErro(), qint16(4));
    QCOMPARE(c.Erro(), QStringLiteral("Texto de encriptação curto"));
    QVERIFY(!c.Valido());
    QCOMPARE(c.texto(), inner);
    QCOMPARE(c.CodigoInterno(), 0);
    QCOMPARE(c.CodigoSeguranca(), QStringLiteral("000-000000"));
}

// 18 is the legacy overhead for empty text and an empty key (18 + m + n with m = n = 0). Both one
// code and exactly that many are rejected with error 4 and "000-000000".
void tst_Scrambler::legacyShortText()
{
    // Swap steps and mask of the empty key; the two swap passes cancel out.
    for (int length : {1, 18}) {
        ScramblerSteps::Codes codes(length, 'a');
        ScramblerSteps::IniciaGerador(QString());
        ScramblerSteps::xorPass(codes);
        cls0000Criptar c;
        c.DoDescrypta(ScramblerSteps::Codifica(codes), QString());
        QCOMPARE(c.NumErro(), qint16(4));
        QCOMPARE(c.MsgErro(), QStringLiteral("Encriptação inválida"));
        QCOMPARE(c.texto(), QString());
        QCOMPARE(c.CodigoSeguranca(), QStringLiteral("000-000000"));
        QCOMPARE(c.Seguranca(), QStringLiteral("AZU-ZAZZZU"));
    }
}

void tst_Scrambler::oneCharacterText()
{
    // One packed character holds no code at all.
    Cls2001Criptar current;
    current.DoDescrypta(QStringLiteral("q"), QStringLiteral("fq"));
    QVERIFY(current.Valido());
    QCOMPARE(current.nErro(), qint16(0));
    QCOMPARE(current.texto(), QString());

    cls0000Criptar legacy;
    legacy.DoDescrypta(QStringLiteral("q"), QStringLiteral("fq"));
    QVERIFY(legacy.Valido());
    QCOMPARE(legacy.texto(), QString());
    QCOMPARE(legacy.CodigoSeguranca(), QStringLiteral("-000000"));
    QCOMPARE(thrownKind([&] { legacy.Seguranca(); }), ScramblerError::Kind::InvalidArgument);
}

// Unscrambling the "abc" vector with a neighbouring key fails the check with error 2, and the
// three codes before the field stay in texto.
void tst_Scrambler::currentWrongKey()
{
    Cls2001Criptar c;
    c.DoDescrypta(QStringLiteral("ccKrOSgmyNCl"), QStringLiteral("fr"));
    QCOMPARE(c.nErro(), qint16(2));
    QCOMPARE(c.Erro(), QStringLiteral("[Inválido]"));
    QVERIFY(!c.Valido());
    QCOMPARE(c.texto().size(), 3); // the meaningless characters before the field
    QVERIFY(c.texto() != QStringLiteral("abc"));
    QCOMPARE(c.CodigoInterno(), 0);
    QCOMPARE(c.CodigoSeguranca(), QStringLiteral("000-000000"));
}

// The legacy class reports a wrong key as error 3, the same state as a new object.
void tst_Scrambler::legacyWrongKey()
{
    const QString scrambled = QStringLiteral("[UndvjU@]P@yo\\EwyShtwS_OEw]uQUl"); // abc under fq
    cls0000Criptar c;
    c.DoDescrypta(scrambled, QStringLiteral("fr"));
    QCOMPARE(c.NumErro(), qint16(3));
    QCOMPARE(c.MsgErro(), QStringLiteral("Inicialização(vazio)"));
    QCOMPARE(c.texto(), QString());
    QCOMPARE(c.Seguranca(), QStringLiteral("AZU-ZAZZZU"));

    // An empty key matches any text's start: the checksum test decides.
    c.DoDescrypta(scrambled, QString());
    QCOMPARE(c.NumErro(), qint16(2));
    QCOMPARE(c.MsgErro(), QStringLiteral("Código de Segurãnça inválido"));
    QCOMPARE(c.texto(), QString());
    QCOMPARE(c.CodigoSeguranca(), QStringLiteral("000-000000"));
}

void tst_Scrambler::damagedBelowSemicolon_data()
{
    QTest::addColumn<Generation>("generation");
    QTest::addColumn<QString>("scrambled");
    QTest::addColumn<int>("number");
    QTest::addColumn<int>("textoLength");
    // The last character is the first one unpacked; '0' (48) stops unpacking
    // there and the merely reversed text is checked, whole.
    QTest::newRow("current") << Generation::Current << QStringLiteral("ccKrOSgmyNC0") << 2 << 6;
    QTest::newRow("legacy, short")
        << Generation::Legacy << QStringLiteral("ccKrOSgmyNC0") << 4 << 0;
    QTest::newRow("legacy") << Generation::Legacy
                            << QStringLiteral("[UndvjU@]P@yo\\EwyShtwS_OEw]uQU0") << 3 << 0;
}

// Each damaged input is rejected with the listed error number and leaves texto at the listed
// length. Under legacy rules the 12-character current vector gets the short-text error 4.
void tst_Scrambler::damagedBelowSemicolon()
{
    QFETCH(Generation, generation);
    QFETCH(QString, scrambled);
    QFETCH(int, number);
    QFETCH(int, textoLength);
    const Outcome out = unscramble(generation, scrambled, QStringLiteral("fq"));
    QCOMPARE(out.number, number);
    QVERIFY(!out.valido);
    QCOMPARE(out.texto.size(), textoLength);
}

// Only the first six digits of a seven-digit sum survive. Scrambling keeps 2,452,200 internally,
// but the field carries 245,220, which is what unscrambling reads back, so the two objects report
// different security codes for the same text.
void tst_Scrambler::sevenDigitChecksumPrefix()
{
    const QString text(200, QLatin1Char('z')); // 122 * (1 + ... + 200) = 2452200
    Cls2001Criptar c;
    c.DoEncrypta(text, QStringLiteral("fq"));
    QCOMPARE(c.CodigoInterno(), 2452200);
    QCOMPARE(c.CodigoSeguranca(), QStringLiteral("200-000000"));

    Cls2001Criptar d;
    d.DoDescrypta(c.Cripta(), QStringLiteral("fq"));
    QVERIFY(d.Valido());
    QCOMPARE(d.texto(), text);
    QCOMPARE(d.CodigoInterno(), 245220);
    QCOMPARE(d.CodigoSeguranca(), QStringLiteral("220-004400")); // 245220 * 20
}

void tst_Scrambler::generationsRejectEachOther_data()
{
    QTest::addColumn<Generation>("writer");
    QTest::addColumn<QString>("text");
    const QString texts[] = {QStringLiteral("abc"), QStringLiteral("S3nha;Forte"),
                             QStringLiteral("uma senha bem comprida, com acentuação")};
    for (const QString &t : texts) {
        QTest::addRow("current's %s", qPrintable(t)) << Generation::Current << t;
        QTest::addRow("legacy's %s", qPrintable(t)) << Generation::Legacy << t;
    }
}

// Each generation must refuse the other's output under the key that wrote it. Legacy reading
// current output may fail with error 2, 3 or 4; current reading legacy output fails with 2 or 4.
void tst_Scrambler::generationsRejectEachOther()
{
    QFETCH(Generation, writer);
    QFETCH(QString, text);
    const Generation reader =
        writer == Generation::Current ? Generation::Legacy : Generation::Current;
    const QString scrambled = scramble(writer, text, QStringLiteral("fq")).texto;
    const Outcome out = unscramble(reader, scrambled, QStringLiteral("fq"));
    QVERIFY(!out.valido);
    if (reader == Generation::Legacy)
        QVERIFY(out.number >= 2 && out.number <= 4);
    else
        QVERIFY(out.number == 2 || out.number == 4);
}

void tst_Scrambler::numericValue_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("value");
    QTest::newRow("right-aligned field") << "   590" << 590.0;
    QTest::newRow("blanks between digits") << "1 2\t3" << 123.0;
    QTest::newRow("leading zeros") << "000000884" << 884.0;
    QTest::newRow("sign") << "-3" << -3.0;
    QTest::newRow("blank after sign") << " - 4" << -4.0;
    QTest::newRow("plus") << "+7" << 7.0;
    QTest::newRow("decimal point") << "1.5" << 1.5;
    QTest::newRow("point first") << ".5" << 0.5;
    QTest::newRow("point last") << "7." << 7.0;
    QTest::newRow("second point ends it") << "1.2.3" << 1.2;
    QTest::newRow("letter ends it") << "12x9" << 12.0;
    QTest::newRow("no exponent") << "1e3" << 1.0;
    QTest::newRow("no digits") << "ab" << 0.0;
    QTest::newRow("sign alone") << "-" << 0.0;
    QTest::newRow("empty") << "" << 0.0;
}

// Blanks and tabs are skipped anywhere. One leading sign and at most one decimal point are
// accepted, reading stops at the first other character, and the result is 0 when no digit was
// read.
void tst_Scrambler::numericValue()
{
    QFETCH(QString, text);
    QFETCH(double, value);
    QCOMPARE(ScramblerSteps::numericValue(text), value);
}

// 30,000,099 × 99 = 2,970,009,801, and half of it, 1,485,004,900, ends in the expected 004900. For
// 2,000,000,099, even half the product, about 9.9e10, is beyond 32 bits, so Overflow is thrown.
void tst_Scrambler::securityCodeOverflow()
{
    // 30000099 * 99 passes 32 bits; half of it does not.
    QCOMPARE(ScramblerSteps::codigoSeguranca(QStringLiteral("30000099")),
             QStringLiteral("099-004900"));
    QCOMPARE(thrownKind([] { ScramblerSteps::codigoSeguranca(QStringLiteral("2000000099")); }),
             ScramblerError::Kind::Overflow);
}

void tst_Scrambler::overflowErrors()
{
    const QString fq = QStringLiteral("fq");
    const QChar y(0xFF); // code 255

    // Current checksum: 4103 characters of code 255 still fit, 4104 do not.
    Cls2001Criptar current;
    current.DoEncrypta(QString(4103, y), fq);
    QVERIFY(current.Valido());
    QCOMPARE(thrownKind([&] { current.DoEncrypta(QString(4104, y), fq); }),
             ScramblerError::Kind::Overflow);

    // Keys have a 16-bit length.
    const QString hugeKey(32768, QLatin1Char('k'));
    QCOMPARE(thrownKind([&] { current.DoEncrypta(QStringLiteral("abc"), hugeKey); }),
             ScramblerError::Kind::Overflow);
    QCOMPARE(thrownKind([&] { current.DoDescrypta(QStringLiteral("abc"), hugeKey); }),
             ScramblerError::Kind::Overflow);
    current.DoEncrypta(QStringLiteral("abc"), QString(32767, QLatin1Char('k')));
    QVERIFY(current.Valido());

    cls0000Criptar legacy;
    QCOMPARE(thrownKind([&] { legacy.DoEncrypta(QStringLiteral("abc"), hugeKey); }),
             ScramblerError::Kind::Overflow);
    // The legacy key sum: 129 * 255 passes 16 bits.
    legacy.DoEncrypta(QStringLiteral("abc"), QString(128, y));
    QVERIFY(legacy.Valido());
    QCOMPARE(thrownKind([&] { legacy.DoEncrypta(QStringLiteral("abc"), QString(129, y)); }),
             ScramblerError::Kind::Overflow);
    // The legacy checksum passes 32 bits at 1,203,073 characters of code 255.
    QCOMPARE(thrownKind([&] { legacy.DoEncrypta(QString(1203073, y), QString()); }),
             ScramblerError::Kind::Overflow);
}

void tst_Scrambler::unmappableCharacter_data()
{
    everySingleCode_data();
}

// A character with no Windows-1252 code raises UnmappableCharacter whether it appears in the text,
// the key or the scrambled input. The description names the character and its code point.
void tst_Scrambler::unmappableCharacter()
{
    QFETCH(Generation, generation);
    const QString latinA = QStringLiteral("\u0101"); // ā: not in Windows-1252
    try {
        scramble(generation, QStringLiteral("ab") + latinA, QStringLiteral("fq"));
        QFAIL("no error for a character without a code");
    } catch (const ScramblerError &e) {
        QCOMPARE(e.kind(), ScramblerError::Kind::UnmappableCharacter);
        QVERIFY2(e.description().contains(QStringLiteral("«ā» (U+0101)")), e.what());
    }
    QCOMPARE(thrownKind([&] { scramble(generation, QStringLiteral("abc"), latinA); }),
             ScramblerError::Kind::UnmappableCharacter);
    QCOMPARE(thrownKind([&] { unscramble(generation, QStringLiteral("ab") + latinA, "fq"); }),
             ScramblerError::Kind::UnmappableCharacter);
}

QTEST_GUILESS_MAIN(tst_Scrambler)
#include "tst_scrambler.moc"
