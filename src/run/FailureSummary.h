#pragma once

#include <QString>

// The first failure among lines of a run screen, on one line, for whoever was
// not watching (an unattended run's standard error): the first line that ends
// " Erro!" with the line that says why, else the first "Erro>" line, else the
// last line. Empty for no lines.
QString firstFailure(const QString &lines);

// "Cópia "<title>" com falhas", then ": " and the failure when there is one.
QString failedRunLine(const QString &title, const QString &failure);
