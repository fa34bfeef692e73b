#include "MostraAjuda.h"

namespace {
QString &helpFileSetting()
{
    static QString path;
    return path;
}
} // namespace

void setApplicationHelpFile(const QString &path)
{
    helpFileSetting() = path;
}

QString applicationHelpFile()
{
    return helpFileSetting();
}

void MostraAjuda(QWidget *owner, int topic, QString &path)
{
    Q_UNUSED(owner);
    Q_UNUSED(topic);
    if (path.isEmpty())
        path = applicationHelpFile();
}
