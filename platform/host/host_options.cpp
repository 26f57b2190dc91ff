/*
 * Answers --help and --version from one constant table that holds a command name and a help text
 * for each program. HostOptionText decides whether the arguments ask for one of the texts and
 * builds it without printing. AnswerHostOption calls it, writes the result to standard output and
 * turns the outcome of the writing into an exit code. For other arguments neither prints anything,
 * and both give back no value.
 */
#include "platform/host/host_options.h"

#include <cstdio>

namespace frx::platform {
namespace {

// The pointers refer to string literals, so a row owns nothing and the whole table can be built at
// compile time.
struct ProgramTexts {
  HostProgram program;
  const char* name;
  const char* help;
};

// A row is found by its program field and not by its position, so the rows may stand in a
// different order from the enumerators. A program without a row would get nullopt even for --help.
constexpr ProgramTexts kTexts[] = {
    {HostProgram::kFrx, "frx",
     "Usage: frx [commands] source [source] ... [dest] [commands]\n"
     "       frx --help | --version\n"
     "\n"
     "Copies and moves files as a DOS program does, over an emulated PC whose drives\n"
     "are host directories and FAT12/FAT16 disk images. Quote DOS paths for the\n"
     "shell:  frx 'C:\\DOCS\\*.TXT' 'A:\\' /V\n"
     "\n"
     "Drives:\n"
     "  C: is the current directory unless mapped. Other letters come from the\n"
     "  drive map, FRX_HOME/drives (default ~/.config/frx/drives), one line a\n"
     "  drive:  a: ~/disks/a.img   or from FRX_DRIVE_A ... FRX_DRIVE_Z, which\n"
     "  replace the map's line. A directory is a directory drive, a file a FAT\n"
     "  disk image (a hard-disk image: its first FAT partition, or PATH\n"
     "  partition=N); a missing A:, B: or *.img path is a drive with no disk yet.\n"
     "  Z: holds FORMAT.COM, which makes diskette images.\n"
     "\n"
     "Settings (environment):\n"
     "  FRX_DRIVE_A..Z  FRX_REMOVABLE  FRX_HOME  FRX_PATH  FRX_MEMORY  FRX_SCREEN\n"
     "  FRX_SCREEN_DUMP  FRX_DOSVER  FRX_SWITCHCHAR  FRX_COUNTRY  FRX_DIET\n"
     "  FERRYCMD (default commands)  TEMP (swap directory, a DOS path)\n"
     "\n"
     "In a source tree, two commands:  ./frx ARGS...  builds and runs the program;\n"
     "./check  builds and runs the tests. See frx(1).\n"
     "\n"
     "FRX /? for the commands.\n"},
    {HostProgram::kFormat, "frx-format",
     "Usage: frx-format drive: [/F:size] [/V[:label]] [/Q]\n"
     "       frx-format --help | --version\n"
     "\n"
     "The format program of FRX's emulated PC (Z:\\FORMAT.COM there): writes a\n"
     "fresh, empty FAT12 diskette image at the host path of an image drive\n"
     "(FRX_DRIVE_x or the drive map, as frx reads them), after asking for ENTER.\n"
     "\n"
     "  /F:size   160, 180, 320, 360, 720, 1200, 1440 or 2880 (KB); default: the\n"
     "            size of the image in the drive, else 1440\n"
     "  /V:label  the volume label (asked for when /V has none)\n"
     "  /Q        quick format\n"
     "\n"
     "See frx-format(1).\n"},
    {HostProgram::kDlz, "frx-dlz",
     "Usage: frx-dlz pack SOURCE TARGET\n"
     "       frx-dlz unpack SOURCE TARGET\n"
     "       frx-dlz --help | --version\n"
     "\n"
     "Packs a file into the resident compressor's form (the 11-byte dlz header,\n"
     "then the data as one zlib stream), or unpacks one. TARGET may be SOURCE;\n"
     "it is replaced whole, with SOURCE's modification time and mode.\n"
     "\n"
     "See frx-dlz(1).\n"},
};

}  // namespace

std::optional<std::string> HostOptionText(HostProgram program,
                                          const std::vector<std::string>& arguments) {
  // Checked first, so that arguments[0] exists in the loop. An empty list stops here, as does
  // {"--help", "A:"}.
  if (arguments.size() != 1) return std::nullopt;
  for (const ProgramTexts& texts : kTexts) {
    if (texts.program != program) continue;
    if (arguments[0] == "--help") return std::string(texts.help);
    // Only the name depends on the row; the version is the same for all programs. kFormat gives
    // "frx-format 2.00" and a line end.
    if (arguments[0] == "--version") return std::string(texts.name) + " " + kHostVersion + "\n";
  }
  // Reached by a sole argument that is neither option. The comparison is exact, so "--HELP" and
  // "-h" end up here.
  return std::nullopt;
}

std::optional<int> AnswerHostOption(HostProgram program,
                                    const std::vector<std::string>& arguments) {
  const std::optional<std::string> text = HostOptionText(program, arguments);
  if (!text) return std::nullopt;
  const bool written = std::fwrite(text->data(), 1, text->size(), stdout) == text->size();
  // fwrite may do no more than fill the stdio buffer, so an error such as a full disk may first
  // show at the flush. Exit code 0 needs both to succeed; after a short write the flush is skipped
  // and the answer is 1.
  return written && std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace frx::platform
