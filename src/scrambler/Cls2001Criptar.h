#pragma once

#include <QString>

// The current generation of the password scrambler. Under a key it turns a
// short text into printable characters from ';' to 'z' with a checksum inside,
// and back; the outcome of the last call is kept in the object. Overflows and
// characters without an 8-bit code throw ScramblerError.
class Cls2001Criptar
{
public:
    qint32 CodigoInterno() const;
    QString CodigoSeguranca() const;
    void DoEncrypta(const QString &stext, const QString &sKeyString);
    void DoDescrypta(const QString &stext, const QString &sKeyString);
    QString texto() const { return m_sTexto; }
    QString Cripta() const { return m_sTexto; }
    QString Erro() const;
    qint16 nErro() const { return m_iErro; }
    bool Valido() const { return m_iErro < 1; }

private:
    void IniciaGerador();
    void Baralha();
    void Codifica();
    void Descodifica();
    void Desbaralha();
    static QString CampoFixo(qint32 number, int width);
    void setOutcome(qint16 number, const QString &message);

    QString m_sChave;
    QString m_sTexto;
    QString m_sTextoErro = QStringLiteral("Vazio");
    qint16 m_iErro = 3;
    QString m_sCodigo;
};
