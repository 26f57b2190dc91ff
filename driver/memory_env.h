// The memory environment: the swap file of the runtime manager and its
// directory, the Windows start-up pretence that makes resident programs give
// memory back, the multitasker check, and the processor restriction.
#pragma once

#include <cstdint>
#include <string>

#include "platform/dos.h"
#include "platform/runtime.h"
#include "support/dos_services.h"
#include "support/run_values.h"

namespace frx {

// Chooses and checks the swap directory (TEMP, else a fixed drive C:) and
// sets swapDir and swapDrive. Strict: a DOS before 3.0 is an error; lenient:
// nothing at all happens then. Answers the error's message (the caller
// reports it as a command error), empty when there is none.
std::string ValidateSwapPath(platform::Dos& dos, const DriveTable& drives, uint16_t dos_version,
                             bool strict, OptionState& options);
// Composes the swap-file path (a free name after FERRY.SWP in swapDir) and,
// when swapSizeKB is not 0, asks the runtime manager for the swap file.
void SetUpSwapFile(platform::Dos& dos, platform::Runtime& runtime, const OptionState& options);
// Closes the runtime manager's swap file with the request to delete it.
void CloseSwapFile(platform::Runtime& runtime);
// Announces a Windows start-up to resident programs (and the Windows exit
// at the end of the process) unless a multitasker is running.
void PretendWindows(platform::Dos& dos, platform::Interrupts& interrupts,
                    platform::Runtime& runtime);
// True when Windows, DESQview or a Concurrent/Multiuser DOS is present.
bool DetectMultitasker(platform::Dos& dos, platform::Interrupts& interrupts);
// With NO386 set, keeps the runtime to 80286 instructions.
void ApplyNo386(platform::Dos& dos, platform::Runtime& runtime);

}  // namespace frx
