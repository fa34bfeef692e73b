#pragma once

#include <QFileDevice>
#include <QString>

// The reason a file operation failed, worded in Portuguese. Qt and the C
// library word it in English ("Permission denied", "Existing file ... is not
// writable"); the common causes have their own Portuguese text, and only an
// unknown cause keeps the system's text, as the detail.
namespace SystemErrorText {

// `systemError` is the errno of the failure (0 when unknown); `systemText` is
// what the system said (errorString()).
QString describe(QFileDevice::FileError error, int systemError, const QString &systemText);

// The same for `file`'s last failure. Call it right after the failed call, so
// that errno still belongs to that failure.
QString describe(const QFileDevice &file);

// The reason for an errno value: its Portuguese text, or the system's as the
// detail of an unknown case.
QString describeErrno(int systemError);

// The Portuguese text of an errno value; empty when it is not a common one.
QString forErrno(int systemError);

} // namespace SystemErrorText
