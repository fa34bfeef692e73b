#pragma once

// Gives the memory freed inside the heap back to the system. After a command on
// many files the archive's directory and the list of files leave large holes
// there, which would otherwise count until the program ends; what comes next
// (the names kept for later commands, the history) then reuses pages instead of
// adding to them.
void releaseFreedMemory();
