/*
 * Runs registered actions when a signal is about to end the process, then hands the signal to
 * whatever handled it before. The first registration or request for deferral installs one handler
 * for the listed signals. Once deferral is on, a first interrupt is only noted, for the program to
 * poll with InterruptPending and collect with TakeInterrupt.
 */
#include "platform/host/ending_signals.h"

#include <signal.h>

#include <cerrno>
#include <iterator>

namespace frx::platform {
namespace {

constexpr int kEndingSignals[] = {SIGINT,  SIGTERM, SIGHUP, SIGQUIT, SIGABRT,
                                  SIGSEGV, SIGBUS,  SIGFPE, SIGILL};
constexpr size_t kEndingSignalCount = std::size(kEndingSignals);
constexpr size_t kMaxActions = 4;

// Signal handlers reach no object: the registered actions and the handlers
// they replaced are the process-wide state of this unit.
struct Registry {
  EndingAction actions[kMaxActions] = {};
  volatile sig_atomic_t count = 0;
  struct sigaction previous[kEndingSignalCount] = {};
  bool installed = false;
  volatile sig_atomic_t deferring = 0;
  volatile sig_atomic_t pending = 0;
};
Registry registry;

void PassOn(int signal_number, siginfo_t* info, void* context, const struct sigaction& previous) {
  if (previous.sa_flags & SA_SIGINFO) {
    previous.sa_sigaction(signal_number, info, context);
  } else if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
    previous.sa_handler(signal_number);
  } else {
    // Blocked while this handler runs, so it ends the process on return.
    signal(signal_number, SIG_DFL);
    raise(signal_number);
  }
}

bool IsInterrupt(int signal_number) {
  return signal_number == SIGINT || signal_number == SIGTERM || signal_number == SIGHUP;
}

void OnEndingSignal(int signal_number, siginfo_t* info, void* context) {
  // The interrupted code may be about to read errno, which the actions can change.
  const int saved_errno = errno;
  // Only one interrupt is held: with SIGINT pending, a following SIGTERM runs the actions and is
  // passed on, so a program that has stopped polling can still be ended. Signals such as SIGSEGV
  // are not held.
  if (registry.deferring && IsInterrupt(signal_number) && registry.pending == 0) {
    registry.pending = signal_number;
    errno = saved_errno;
    return;
  }
  for (sig_atomic_t i = 0; i < registry.count; ++i) registry.actions[i]();
  for (size_t i = 0; i < kEndingSignalCount; ++i) {
    if (kEndingSignals[i] == signal_number)
      PassOn(signal_number, info, context, registry.previous[i]);
  }
  errno = saved_errno;
}

void InstallHandler() {
  if (registry.installed) return;
  registry.installed = true;
  struct sigaction ending {};
  ending.sa_sigaction = OnEndingSignal;
  ending.sa_flags = SA_SIGINFO;
  sigemptyset(&ending.sa_mask);
  for (size_t i = 0; i < kEndingSignalCount; ++i) {
    struct sigaction& previous = registry.previous[i];
    // Saved before the handler goes in, because PassOn needs it as soon as a signal arrives.
    sigaction(kEndingSignals[i], nullptr, &previous);
    // A signal ignored at this point stays ignored, as SIGHUP is under nohup.
    if (!(previous.sa_flags & SA_SIGINFO) && previous.sa_handler == SIG_IGN) continue;
    sigaction(kEndingSignals[i], &ending, nullptr);
  }
}

}  // namespace

void DeferInterrupts() {
  registry.deferring = 1;
  InstallHandler();
}

int TakeInterrupt() {
  // Zero means none was pending. Clearing it lets the next interrupt be held again.
  const int signal_number = registry.pending;
  registry.pending = 0;
  return signal_number;
}

bool InterruptPending() { return registry.pending != 0; }

void RunOnEndingSignals(EndingAction action) {
  for (sig_atomic_t i = 0; i < registry.count; ++i) {
    if (registry.actions[i] == action) return;
  }
  if (registry.count >= static_cast<sig_atomic_t>(kMaxActions)) return;
  // The slot is filled before the count grows, since the handler calls each slot below the count.
  registry.actions[registry.count] = action;
  registry.count = registry.count + 1;
  InstallHandler();
}

}  // namespace frx::platform
