#pragma once

// The demonstration host's own message handler. Qt's default one writes to
// stderr and waits for it: with stderr a pipe that nobody reads (a launcher
// that went away, a service), the first warning of Qt, of the web engine or
// of the demonstration itself would stop the application for good. This one
// writes what stderr takes at once, drops the rest and says how many lines
// it dropped once stderr takes lines again. A host may install its own; the
// component never installs one.
void installDorvikMessageHandler();
