#include "SystemErrorText.h"

#include <cerrno>
#include <cstring>
#include <initializer_list>

namespace {

struct Reason
{
    int code;
    const char16_t *text;
};

// The causes a user meets; everything else is an unknown case.
const std::initializer_list<Reason> kReasons = {
    {EACCES, u"Permissão negada"},
    {EPERM, u"Operação não permitida"},
    {ENOSPC, u"Disco cheio"},
#ifdef EDQUOT
    {EDQUOT, u"Quota de disco excedida"},
#endif
    {EROFS, u"Sistema de ficheiros só de leitura"},
    {ENOENT, u"Ficheiro ou pasta inexistente"},
    {ENOTDIR, u"Parte do caminho não é uma pasta"},
    {EISDIR, u"É uma pasta"},
    {EEXIST, u"O ficheiro já existe"},
    {EBUSY, u"Ficheiro ou dispositivo ocupado"},
#ifdef ETXTBSY
    {ETXTBSY, u"Ficheiro em uso"},
#endif
    // ENFILE's text holds EMFILE's: the longer one is tried first.
    {ENFILE, u"Demasiados ficheiros abertos no sistema"},
    {EMFILE, u"Demasiados ficheiros abertos"},
    {ENAMETOOLONG, u"Nome de ficheiro demasiado longo"},
    {EIO, u"Erro de entrada/saída no dispositivo"},
    {EFBIG, u"Ficheiro demasiado grande"},
#ifdef ELOOP
    {ELOOP, u"Demasiadas ligações simbólicas no caminho"},
#endif
    // ENXIO's text holds ENODEV's, as above.
    {ENXIO, u"Dispositivo inexistente"},
    {ENODEV, u"Dispositivo inexistente"},
    {EINVAL, u"Argumento inválido"},
#ifdef ESTALE
    {ESTALE, u"Ficheiro de rede já não disponível"},
#endif
#ifdef ETIMEDOUT
    {ETIMEDOUT, u"Tempo de espera esgotado"},
#endif
#ifdef ENOTCONN
    {ENOTCONN, u"Ligação de rede perdida"},
#endif
};

// What Qt makes of an errno value: the C library's text of the current locale.
QString systemWording(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

QString category(QFileDevice::FileError error)
{
    switch (error) {
    case QFileDevice::ReadError:
        return QStringLiteral("Erro de leitura");
    case QFileDevice::WriteError:
        return QStringLiteral("Erro de escrita");
    case QFileDevice::FatalError:
        return QStringLiteral("Erro grave");
    case QFileDevice::ResourceError:
        return QStringLiteral("Recursos insuficientes");
    case QFileDevice::OpenError:
        return QStringLiteral("Não foi possível abrir o ficheiro");
    case QFileDevice::AbortError:
        return QStringLiteral("Operação interrompida");
    case QFileDevice::TimeOutError:
        return QStringLiteral("Tempo de espera esgotado");
    case QFileDevice::RemoveError:
        return QStringLiteral("Não foi possível apagar o ficheiro");
    case QFileDevice::RenameError:
        return QStringLiteral("Não foi possível mudar o nome do ficheiro");
    case QFileDevice::PositionError:
        return QStringLiteral("Erro de posicionamento no ficheiro");
    case QFileDevice::ResizeError:
        return QStringLiteral("Não foi possível alterar o tamanho do ficheiro");
    case QFileDevice::PermissionsError:
        return QStringLiteral("Não foi possível alterar as permissões do ficheiro");
    case QFileDevice::CopyError:
        return QStringLiteral("Não foi possível copiar o ficheiro");
    case QFileDevice::NoError:
    case QFileDevice::UnspecifiedError:
        break;
    }
    return QStringLiteral("Erro de ficheiro");
}

} // namespace

namespace SystemErrorText {

QString forErrno(int systemError)
{
    for (const Reason &reason : kReasons) {
        if (reason.code == systemError)
            return QString::fromUtf16(reason.text);
    }
    return QString();
}

QString describe(QFileDevice::FileError error, int systemError, const QString &systemText)
{
    // The system's text names its cause when Qt built it from errno; it was
    // taken at the moment of the failure, so it wins over a later errno.
    for (const Reason &reason : kReasons) {
        const QString wording = systemWording(reason.code);
        if (!wording.isEmpty() && systemText.contains(wording, Qt::CaseInsensitive))
            return QString::fromUtf16(reason.text);
    }
    // Qt's own wording ("Existing file ... is not writable") hides the cause
    // that errno still holds.
    if (const QString known = forErrno(systemError); !known.isEmpty())
        return known;
    if (error == QFileDevice::ResourceError)
        return forErrno(ENOSPC);
    const QString detail = systemText.trimmed();
    return detail.isEmpty() ? category(error)
                            : category(error) + QStringLiteral(" (") + detail + QStringLiteral(")");
}

QString describeErrno(int systemError)
{
    return describe(QFileDevice::UnspecifiedError, systemError, systemWording(systemError));
}

QString describe(const QFileDevice &file)
{
    const int systemError = errno;
    return describe(file.error(), systemError, file.errorString());
}

} // namespace SystemErrorText
