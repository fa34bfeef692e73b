/*
 * Implements the older scrambler on ScramblerSteps. Scrambling prefixes the key, frames the text
 * with a nine-digit checksum at both ends, swaps with two key-derived steps, XOR-masks and packs.
 * Unscrambling undoes these in reverse order, then checks the key prefix and the frame. Results
 * stay in the members, and m_iErro holds the outcome number that MsgErro turns into text.
 */
#include "cls0000Criptar.h"

#include "ScramblerError.h"
#include "ScramblerSteps.h"

#include <limits>

using namespace ScramblerSteps;

namespace {

constexpr int kFieldWidth = 9;

// Weights 2, 3, ..., 13, 1, 2, ... by position.
qint32 checksum(Codes::const_iterator begin, Codes::const_iterator end)
{
    qint32 sum = 0;
    qint64 position = 0;
    for (auto it = begin; it != end; ++it)
        sum = addChecked(sum, qint64(*it) * (++position % 13 + 1));
    return sum;
}

} // namespace

QString cls0000Criptar::CodigoSeguranca() const
{
    return codigoSeguranca(m_sCodigo);
}

QString cls0000Criptar::MsgErro() const
{
    switch (m_iErro) {
    case 1:
        return QStringLiteral("Texto a encriptar vazio");
    case 2:
        return QStringLiteral("Código de Segurãnça inválido");
    case 3:
        return QStringLiteral("Inicialização(vazio)");
    case 4:
        return QStringLiteral("Encriptação inválida");
    default:
        return QString();
    }
}

void cls0000Criptar::DoEncrypta(const QString &stext, const QString &sKeyString)
{
    m_sChave = trimSpaces(sKeyString).toLower();
    m_sTexto = trimSpaces(stext);
    if (m_sTexto.isEmpty()) {
        m_iErro = 1;
        return;
    }
    // Seeding must come right before Baralha, whose XOR pass uses the draws that follow it.
    IniciaGerador();
    Baralha();
    Codifica();
    m_iErro = 0;
}

void cls0000Criptar::DoDescrypta(const QString &stext, const QString &sKeyString)
{
    m_sTexto = stext;
    m_sChave = trimSpaces(sKeyString).toLower();
    if (m_sTexto.isEmpty()) {
        m_iErro = 1;
        return;
    }
    // m_iErro is left to Desbaralha, which sets it on every path.
    IniciaGerador();
    Descodifica();
    Desbaralha();
}

void cls0000Criptar::IniciaGerador()
{
    ScramblerSteps::IniciaGerador(m_sChave);
    // The swap steps come from the key sum; each product was a 16-bit value.
    const Codes key = toCodes(m_sChave);
    qint32 sum = 0;
    qint64 position = 0;
    for (int code : key) {
        // Key ab gives 1·97 + 2·98 = 293, so step A is 293 % 3 + 1 = 3 and step B is 293 % 5 + 1 =
        // 4. Steps always fall in 1 to 3 and 1 to 5.
        const qint64 product = ++position * code;
        // A product over 32767 throws, so a position past 128 cannot hold code 255.
        if (product > std::numeric_limits<qint16>::max())
            throw ScramblerError::overflow();
        sum = addChecked(sum, product);
    }
    m_lPassoA = sum % 3 + 1;
    m_lPassoB = sum % 5 + 1;
}

void cls0000Criptar::Baralha()
{
    m_sTexto = m_sChave + m_sTexto;
    const Codes inner = toCodes(m_sTexto);
    // The checksum covers key and text together, and the same nine-digit field is kept as the
    // security code.
    const QString field = zeroPadded(checksum(inner.cbegin(), inner.cend()), kFieldWidth);
    m_sCodigo = field;
    m_sTexto = field + m_sTexto + field;
    Codes work = toCodes(m_sTexto);
    swapPass(work, m_lPassoA);
    swapPass(work, m_lPassoB);
    xorPass(work);
    m_sTexto = fromCodes(work);
}

void cls0000Criptar::Desbaralha()
{
    Codes work = toCodes(m_sTexto);
    // The passes run in reverse order: swapping with B and then A undoes A and then B.
    xorPass(work);
    swapPass(work, m_lPassoB);
    swapPass(work, m_lPassoA);
    const qsizetype length = qsizetype(work.size());

    QString tail;
    if (length > 2 * kFieldWidth) {
        const auto innerStart = work.cbegin() + kFieldWidth;
        const auto innerEnd = work.cend() - kFieldWidth;
        tail = fromCodes(innerEnd, work.cend());
        const QString head = fromCodes(work.cbegin(), innerStart);
        m_sTexto = fromCodes(innerStart, innerEnd);
        const qint32 sum = checksum(innerStart, innerEnd);
        // Text that does not start with the key gives outcome 3 before the checksum is looked at.
        if (m_sTexto.left(m_sChave.size()) != m_sChave) {
            m_iErro = 3;
        } else {
            m_sTexto.remove(0, m_sChave.size());
            // Either both fields equal the recomputed sum, or the sum's first nine digits equal
            // the head field; anything else is outcome 2.
            if (head == tail && numericValue(tail) == sum)
                m_iErro = 0;
            else if (QString::number(sum).left(kFieldWidth) == head)
                m_iErro = 0;
            else
                m_iErro = 2;
        }
    } else if (length > 0) {
        m_iErro = 4;
    } else {
        m_iErro = 0;
        m_sTexto.clear();
    }

    if (m_iErro > 0) {
        m_sTexto.clear();
        m_sCodigo = zeroPadded(0, kFieldWidth);
    } else {
        m_sCodigo = tail;
    }
}

void cls0000Criptar::Codifica()
{
    m_sTexto = ScramblerSteps::Codifica(toCodes(m_sTexto));
}

void cls0000Criptar::Descodifica()
{
    m_sTexto = ScramblerSteps::Descodifica(m_sTexto);
}

QString cls0000Criptar::Seguranca() const
{
    QString s = CodigoSeguranca();
    if (s.size() < 10)
        throw ScramblerError::invalidArgument();
    // For 234-041956: q = 0, and positions 1, 3, 6, 10 hold 2, 4, 4, 6. These give C, Q, E, O, and
    // C3Q-ZE195O once zeros become Z.
    const qint16 q = toInteger(numericValue(QStringView(s).mid(4, 1)));
    auto value = [&](qsizetype position) {
        return toInteger(numericValue(QStringView(s).mid(position - 1, 1)) + q);
    };
    const int v1 = value(1);
    const int v3 = value(3);
    const int v6 = value(6);
    const int v10 = value(10);
    s[0] = toChar(65 + v1);
    s[2] = toChar(85 - v3);
    s[5] = toChar(65 + v6);
    s[9] = toChar(85 - v10);
    s.replace(QLatin1Char('0'), QLatin1Char('Z'));
    return s;
}
