#pragma once

#include <QString>

#include <optional>

// Where copias-senha gets a password that must not sit on its command line
// (where "ps" and the shell's history would keep it).
namespace PasswordInput {

// Whether standard input is a terminal.
bool fromTerminal();

// Asks on standard error and reads one line from the terminal on standard input
// with its echo off; the echo comes back even when a signal ends the program
// meanwhile. Nothing at the end of the input.
std::optional<QString> askHidden(const QString &prompt);

// One line of standard input, without its line end (LF or CR LF); nothing when
// the input is empty.
std::optional<QString> readLine();

} // namespace PasswordInput
