#include "HelpContext.h"

#include <QtGlobal>

void setHelpContextId(QWidget *window, int topic)
{
    Q_UNUSED(window);
    Q_UNUSED(topic);
}
