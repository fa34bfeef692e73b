/*
 * Exits with what the password tool returns for the arguments after the program's name.
 */
#include "PasswordTool.h"

#include <QCoreApplication>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    return PasswordTool::run(app.arguments().mid(1));
}
