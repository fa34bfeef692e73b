#pragma once

// Keeps Qt's warnings about the session it starts in, which the user can do
// nothing about, off standard error: a scheduler mails whatever an unattended
// run writes there, and such a mail should mean a problem. Every other message
// goes on as before. Call before the application object is made.
namespace HarmlessQtWarnings {
void drop();
}
