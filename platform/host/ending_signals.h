// Clean-up when a signal ends the process: the terminal mode put back, the
// swap file deleted. Each registered action runs, then the signal goes to
// whatever handled it before (by default, ending the process).
#pragma once

namespace frx::platform {

// An action safe to run inside a signal handler.
using EndingAction = void (*)();

// Registers an action for the signals that end the process (INT, TERM,
// HUP, QUIT, ABRT, SEGV, BUS, FPE, ILL); registering it again does
// nothing. A signal ignored by whoever started the process stays ignored.
void RunOnEndingSignals(EndingAction action);

// From now on the first INT, TERM or HUP does not end the process: it is
// kept until TakeInterrupt asks for it, so that the program can end its
// run in order (a blocked read of keys returns, interrupted); a second one
// ends the process at once, as before.
void DeferInterrupts();
// The interrupt signal kept, or 0; taking it clears it.
int TakeInterrupt();
// True while an interrupt signal is kept and not taken.
bool InterruptPending();

}  // namespace frx::platform
