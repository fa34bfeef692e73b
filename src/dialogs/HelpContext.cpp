#include "HelpContext.h"

void setHelpContextId(QWidget *window, int topic)
{
    Q_UNUSED(window);
    Q_UNUSED(topic);
}
