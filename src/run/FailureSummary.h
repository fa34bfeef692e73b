#pragma once

#include <QString>

// The first failure a run screen tells, on one line, for whoever was not
// watching (an unattended run's standard error): the first line that ends
// " Erro!" with the line that says why, else the first "Erro>" line, else the
// line before the failure block. Empty when the screen tells none.
QString firstFailure(const QString &runScreen);

// "Cópia "<title>" com falhas: " and the first failure.
QString failedRunLine(const QString &title, const QString &runScreen);
