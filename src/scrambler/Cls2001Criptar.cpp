/*
 * Scrambles a short text under a key and restores it, checking a positional checksum that travels
 * inside the text. Encrypting trims the text, seeds the generator from the trimmed, lowercased key
 * and appends the checksum as a six-character field. It then runs a swap pass and an XOR pass over
 * the character codes and encodes the result. Decrypting seeds the generator the same way and
 * decodes, then runs the XOR and swap passes in reverse order. It splits the field off the end and
 * compares it with a checksum of the rest. Each call leaves its outcome number, message, text and
 * zero-padded checksum in the object.
 */
#include "Cls2001Criptar.h"

#include "ScramblerSteps.h"

using namespace ScramblerSteps;

namespace {

const QString kTextoVazio = QStringLiteral("Texto a encriptar vazio");
const QString kInvalido = QStringLiteral("[Inválido]");
const QString kCurto = QStringLiteral("Texto de encriptação curto");

constexpr int kFieldWidth = 6;
constexpr int kSwapStep = 2;

// Weights 1, 2, 3, ... by position.
qint32 checksum(Codes::const_iterator begin, Codes::const_iterator end)
{
    // Codes 65 and 66 give 1*65 + 2*66 = 197; each product is formed in 64 bits before addChecked
    // adds it to the 32-bit sum.
    qint32 sum = 0;
    qint64 position = 0;
    for (auto it = begin; it != end; ++it)
        sum = addChecked(sum, ++position * *it);
    return sum;
}

} // namespace

qint32 Cls2001Criptar::CodigoInterno() const
{
    return toLong(numericValue(m_sCodigo));
}

QString Cls2001Criptar::CodigoSeguranca() const
{
    return codigoSeguranca(m_sCodigo);
}

QString Cls2001Criptar::Erro() const
{
    // Outcome 0 hides any leftover message. Before any call the outcome is 3, so Valido is false
    // and Erro returns the initial message.
    return m_iErro > 0 ? m_sTextoErro : QString();
}

void Cls2001Criptar::setOutcome(qint16 number, const QString &message)
{
    m_iErro = number;
    m_sTextoErro = message;
}

void Cls2001Criptar::DoEncrypta(const QString &stext, const QString &sKeyString)
{
    m_sChave = trimSpaces(sKeyString).toLower();
    m_sTexto = trimSpaces(stext);
    if (m_sTexto.isEmpty()) {
        setOutcome(1, kTextoVazio);
        return;
    }
    IniciaGerador();
    Baralha();
    Codifica();
    m_iErro = 0;
}

void Cls2001Criptar::DoDescrypta(const QString &stext, const QString &sKeyString)
{
    m_sTexto = stext;
    m_sChave = trimSpaces(sKeyString).toLower();
    if (m_sTexto.isEmpty()) {
        setOutcome(1, kTextoVazio);
        return;
    }
    IniciaGerador();
    Descodifica();
    // Also after an early stop of the unpacking: the checksum test then fails
    // on the merely reversed text and sets the outcome.
    Desbaralha();
}

void Cls2001Criptar::IniciaGerador()
{
    ScramblerSteps::IniciaGerador(m_sChave);
}

void Cls2001Criptar::Baralha()
{
    const Codes plain = toCodes(m_sTexto);
    const qint32 sum = checksum(plain.cbegin(), plain.cend());
    // A sum of 197 appends "   197"; a sum longer than six digits keeps only its first six, a case
    // Desbaralha accepts separately.
    m_sTexto += CampoFixo(sum, kFieldWidth);
    m_sCodigo = zeroPadded(sum, kFieldWidth);
    Codes work = toCodes(m_sTexto);
    swapPass(work, kSwapStep);
    xorPass(work);
    m_sTexto = fromCodes(work);
}

void Cls2001Criptar::Codifica()
{
    m_sTexto = ScramblerSteps::Codifica(toCodes(m_sTexto));
}

void Cls2001Criptar::Descodifica()
{
    m_sTexto = ScramblerSteps::Descodifica(m_sTexto);
}

void Cls2001Criptar::Desbaralha()
{
    Codes work = toCodes(m_sTexto);
    xorPass(work);
    swapPass(work, kSwapStep);
    const qsizetype length = qsizetype(work.size());

    // At least one character of text must come before the six-character field.
    if (length > kFieldWidth) {
        const auto fieldStart = work.cend() - kFieldWidth;
        const QString field = fromCodes(fieldStart, work.cend());
        m_sTexto = fromCodes(work.cbegin(), fieldStart);
        const qint32 sum = checksum(work.cbegin(), fieldStart);
        const double fieldValue = numericValue(field);
        if (fieldValue == sum) {
            setOutcome(0, QString());
            m_sCodigo = zeroPadded(sum, kFieldWidth);
        } else if (QString::number(sum).left(kFieldWidth) == field) {
            // A checksum longer than the field was cut to its first digits.
            setOutcome(0, QString());
            m_sCodigo = zeroPadded(toLong(fieldValue), kFieldWidth);
        } else {
            setOutcome(2, kInvalido);
            m_sCodigo = zeroPadded(0, kFieldWidth);
        }
    } else if (length > 0) {
        setOutcome(4, kCurto);
        m_sCodigo = zeroPadded(0, kFieldWidth);
        m_sTexto = fromCodes(work);
    } else {
        setOutcome(0, QString());
        m_sCodigo = zeroPadded(0, kFieldWidth);
        m_sTexto.clear();
    }
}

QString Cls2001Criptar::CampoFixo(qint32 number, int width)
{
    return QString::number(number).rightJustified(width, QLatin1Char(' '), true);
}
