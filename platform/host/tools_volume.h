// The built-in tools drive: a directory drive over a per-user directory
// (which keeps the configuration file, so that runs leave none behind in the
// user's directories) with the read-only programs FRX.EXE and FORMAT.COM in
// its root, and the running of those programs as host programs.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/dos_error.h"
#include "platform/volume.h"

namespace frx::platform {

constexpr char kProgramName[] = "FRX.EXE";
constexpr char kFormatProgramName[] = "FORMAT.COM";
// The host program that FORMAT.COM runs, beside the running executable.
constexpr char kFormatHostProgram[] = "frx-format";

// The tools drive over home; the directory is made the first time something
// is written to the drive.
std::unique_ptr<Volume> MakeToolsVolume(const std::string& home);

// The DOS environment: the host's, with PATH replaced by dos_path.
std::map<std::string, std::string> DosEnvironment(const std::map<std::string, std::string>& host,
                                                  const std::string& dos_path);

// A command tail as host arguments: split at blanks and tabs, double quotes
// grouping (and removed), never interpreted further.
std::vector<std::string> SplitCommandTail(const std::string& tail);

// The directory of the running executable.
std::string ProgramsDirectory();

// Runs a program of the tools drive given by its canonical DOS path (such as
// Z:\FORMAT.COM) as a host process with the tail's arguments, the process's
// environment (with the variables of changes set to their values, such as
// FRX_DRIVE_A naming the image in a series drive) and its standard handles;
// waits for it and sets exit_code. kFileNotFound for any other program or
// when the host program is missing.
DosError RunToolProgram(char tools_letter, const std::string& program, const std::string& tail,
                        const std::string& programs_directory, uint16_t& exit_code,
                        const std::map<std::string, std::string>& changes = {});

}  // namespace frx::platform
