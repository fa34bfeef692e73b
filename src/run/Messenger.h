#pragma once

#include "ProgramTexts.h"

#include <QString>

// The message dialog as a run sees it.
class Messenger
{
public:
    enum Kind { Information = 1, Warning = 2, Question = 3, Stop = 4 };

    virtual ~Messenger() = default;
    // Returns true only when a question is answered "Sim".
    virtual bool MostraMensagem(const QString &message, const QString &title, Kind kind,
                                int helpTopic) = 0;
};

// The run names the program title unqualified.
using Texts::kProgramTitle;
