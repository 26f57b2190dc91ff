// Exercises the terminal layer on a real terminal: console text, the
// tracked cursor, cells drawn directly, keys, a typed line, and a child
// program writing at the end. Screen dump with FRX_SCREEN_DUMP. Used by the
// terminal tests under a terminal multiplexer; handy by hand too (press q to
// move on to the line).
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/console/terminal.h"

namespace {

using frx::platform::Terminal;

constexpr uint8_t kTextAttribute = 0x1E;  // yellow on blue
constexpr uint8_t kBoxAttribute = 0x0F;   // bright white on black
constexpr int kCellsRow = 5;
constexpr int kCellsColumn = 10;

void Say(Terminal& terminal, const std::string& text) {
  terminal.Write(2, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

void DrawCells(Terminal& terminal) {
  std::vector<uint16_t> cells;
  for (char c : std::string("CELLS HERE")) {
    cells.push_back(static_cast<uint16_t>((kTextAttribute << 8) | static_cast<uint8_t>(c)));
  }
  for (uint8_t c : {0xC9, 0xCD, 0xBB}) {  // a box's top: corner, line, corner
    cells.push_back(static_cast<uint16_t>((kBoxAttribute << 8) | c));
  }
  const uint32_t offset = (kCellsRow * terminal.GetVideoMode().columns + kCellsColumn) * 2;
  terminal.WriteVideo(frx::platform::kColourVideoSegment, offset, cells.data(),
                      static_cast<uint32_t>(cells.size()));
}

}  // namespace

int main() {
  frx::platform::TerminalOptions options;
  if (const char* dump = std::getenv("FRX_SCREEN_DUMP")) options.dumpPath = dump;
  Terminal terminal(options);
  Say(terminal, "probe ready\r\n");
  uint8_t row = 0;
  uint8_t column = 0;
  terminal.GetCursorPosition(0, row, column);
  DrawCells(terminal);
  terminal.KeyReady();  // keys typed from now on are read raw
  Say(terminal, "cursor " + std::to_string(row) + ' ' + std::to_string(column) + "\r\n");
  for (;;) {
    const int key = terminal.ReadKey();
    if (key < 0) break;
    std::string text = "key " + std::to_string(key);
    if (key == 0) text += ' ' + std::to_string(terminal.ReadKey());
    Say(terminal, text + "\r\n");
    if (key == 'q') break;
  }
  Say(terminal, "type a line: ");
  std::string line;
  const bool got = terminal.ReadLine(line, 20);
  Say(terminal, got ? "\r\ngot [" + line + "]\r\n" : "\r\nno line\r\n");
  // Another program writes to the terminal meanwhile.
  terminal.Restore();
  if (std::system("echo child output") != 0) return 1;
  terminal.GetCursorPosition(0, row, column);
  Say(terminal, "after child " + std::to_string(row) + ' ' + std::to_string(column) + "\r\n");
  return 0;
}
