#pragma once

#include <QString>

// The older generation of the password scrambler, kept to read passwords that
// it wrote. The key travels inside the scrambled text and is checked when
// unscrambling; the checksum is written at both ends. Overflows and characters
// without an 8-bit code throw ScramblerError.
class cls0000Criptar
{
public:
    QString CodigoSeguranca() const;
    QString texto() const { return m_sTexto; }
    QString Cripta() const { return m_sTexto; }
    QString MsgErro() const;
    qint16 NumErro() const { return m_iErro; }
    bool Valido() const { return m_iErro == 0; }
    void DoEncrypta(const QString &stext, const QString &sKeyString);
    void DoDescrypta(const QString &stext, const QString &sKeyString);
    // Letter form of CodigoSeguranca; throws ScramblerError when there is no
    // full security code to read (a new object, an empty unscrambled text).
    QString Seguranca() const;

private:
    void IniciaGerador();
    void Baralha();
    void Desbaralha();
    void Codifica();
    void Descodifica();

    QString m_sChave;
    qint32 m_lPassoA = 0;
    qint32 m_lPassoB = 0;
    QString m_sTexto;
    qint16 m_iErro = 3;
    QString m_sCodigo;
};
