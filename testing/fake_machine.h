// A fake PC for the program's unit tests: the emulated DOS over in-memory
// drives, a scripted console, a BIOS with a cell buffer, multiplex answers,
// and a runtime with a memory budget. Everything is recorded so that tests
// can check what the program asked for. It builds no run: a test builds
// the program's objects it needs over these pieces.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/console.h"
#include "platform/dos/country_table.h"
#include "platform/dos/emulated_dos.h"
#include "platform/machine.h"
#include "platform/memory/memory_budget.h"
#include "platform/process.h"
#include "testing/fake_console.h"
#include "testing/memory_volume.h"

namespace frx::testing {

// ---------------------------------------------------------------- BIOS --

// A colour text screen as a cell buffer with a cursor. Console output can
// be fed through Follow() so that the cursor moves as on a real screen.
class FakeBios : public platform::Bios {
 public:
  FakeBios(int columns = 80, int rows = 25) { Resize(columns, rows); }

  void Resize(int columns, int rows) {
    columns_ = columns;
    rows_ = rows;
    cells_.assign(static_cast<size_t>(columns * rows), 0x0720);
    row_ = column_ = 0;
  }
  int columns() const { return columns_; }
  int rows() const { return rows_; }

  // The cell at a 0-based position; the text of a 0-based row.
  uint16_t Cell(int row, int column) const {
    return cells_[static_cast<size_t>(row * columns_ + column)];
  }
  void SetCell(int row, int column, uint16_t cell) {
    cells_[static_cast<size_t>(row * columns_ + column)] = cell;
  }
  std::string RowText(int row) const {
    std::string text;
    for (int c = 0; c < columns_; ++c) text += static_cast<char>(Cell(row, c) & 0xFF);
    return text;
  }
  int cursorRow() const { return row_; }
  int cursorColumn() const { return column_; }

  // Moves the cursor through console bytes (attribute 07h, scrolling).
  void Follow(const uint8_t* bytes, size_t count) {
    for (size_t i = 0; i < count; ++i) FollowByte(bytes[i]);
  }

  // Answers the adapter tests give; a VGA with 25 rows by default.
  platform::VideoModeInfo mode{3, 80, 0};
  uint8_t videoStateAnswer = 0x1C;
  platform::AlternateSelectAnswer alternateAnswer{};
  std::vector<std::string> calls;  // "0F", "1C", "12:BL", "02", "03"

  platform::VideoModeInfo GetVideoMode() override {
    calls.push_back("0F");
    platform::VideoModeInfo info = mode;
    info.columns = static_cast<uint8_t>(columns_);
    return info;
  }
  uint8_t VideoStateQuery(uint16_t) override {
    calls.push_back("1C");
    return videoStateAnswer;
  }
  platform::AlternateSelectAnswer AlternateSelect(uint8_t bl, uint8_t bh, uint16_t cx) override {
    calls.push_back("12:" + std::to_string(bl));
    platform::AlternateSelectAnswer answer = alternateAnswer;
    if (answer.cx == 0 && answer.al == 0 && answer.bh == 0 && answer.bl == 0) {
      answer.bl = bl;
      answer.bh = bh;
      answer.cx = cx;
    }
    return answer;
  }
  void SetCursorPosition(uint8_t, uint8_t row, uint8_t column) override {
    calls.push_back("02");
    row_ = row;
    column_ = column;
  }
  void GetCursorPosition(uint8_t, uint8_t& row, uint8_t& column) override {
    calls.push_back("03");
    row = static_cast<uint8_t>(row_);
    column = static_cast<uint8_t>(column_);
  }
  uint8_t ReadBdaByte(uint16_t offset) override {
    return offset == platform::kBdaRowsMinusOne ? static_cast<uint8_t>(rows_ - 1) : 0;
  }
  uint16_t ReadBdaWord(uint16_t) override { return 0; }
  void ReadVideo(uint16_t, uint32_t byte_offset, uint16_t* cells, uint32_t count) override {
    for (uint32_t i = 0; i < count; ++i) {
      size_t at = byte_offset / 2 + i;
      cells[i] = at < cells_.size() ? cells_[at] : 0;
    }
  }
  void WriteVideo(uint16_t, uint32_t byte_offset, const uint16_t* cells, uint32_t count) override {
    for (uint32_t i = 0; i < count; ++i) {
      size_t at = byte_offset / 2 + i;
      if (at < cells_.size()) cells_[at] = cells[i];
    }
  }
  uint8_t InPort(uint16_t) override { return 0x09; }

 private:
  void FollowByte(uint8_t b) {
    switch (b) {
      case '\r':
        column_ = 0;
        return;
      case '\n':
        LineFeed();
        return;
      case '\b':
        if (column_ > 0) --column_;
        return;
      case 7:
        return;
      case '\t':
        column_ = std::min(columns_ - 1, (column_ / 8 + 1) * 8);
        return;
      default:
        SetCell(row_, column_, static_cast<uint16_t>(0x0700 | b));
        if (++column_ >= columns_) {
          column_ = 0;
          LineFeed();
        }
    }
  }
  void LineFeed() {
    if (row_ + 1 < rows_) {
      ++row_;
      return;
    }
    cells_.erase(cells_.begin(), cells_.begin() + columns_);
    cells_.insert(cells_.end(), static_cast<size_t>(columns_), 0x0720);
  }

  int columns_ = 80;
  int rows_ = 25;
  std::vector<uint16_t> cells_;
  int row_ = 0;
  int column_ = 0;
};

// ------------------------------------------------------------- console --

// The layer's scripted console (keys given in advance, each write captured
// per handle, end of input after the last key) whose output also moves the
// fake screen's cursor.
class ScriptedConsole : public platform::Console {
 public:
  explicit ScriptedConsole(FakeBios& bios) : bios_(bios) {}

  FakeConsole script;

  void Write(uint16_t handle, const uint8_t* bytes, size_t count) override {
    script.Write(handle, bytes, count);
    bios_.Follow(bytes, count);
  }
  bool KeyReady() override { return script.KeyReady(); }
  void Idle() override { script.Idle(); }
  int ReadKey() override { return script.ReadKey(); }
  bool ReadLine(std::string& line, size_t max_length) override {
    return script.ReadLine(line, max_length);
  }
  bool IsTerminal(uint16_t handle) override { return script.IsTerminal(handle); }

 private:
  FakeBios& bios_;
};

// ---------------------------------------------------------- interrupts --

// Multiplex interrupt: an unknown function comes back unchanged, which is
// every check's "not installed" answer. Vectors are installed (pointing at
// code) unless set otherwise.
class FakeInterrupts : public platform::Interrupts {
 public:
  std::map<uint16_t, platform::MuxRegisters> answers;  // by AX on entry
  std::map<uint8_t, platform::VectorTarget> vectors;
  std::vector<platform::MuxRegisters> calls;

  // AL of the enhanced-mode Windows check (1600h).
  void WindowsEnhanced(uint8_t al) {
    answers[0x1600].ax = static_cast<uint16_t>(0x1600 & 0xFF00) | al;
  }
  // Windows in real or standard mode (4680h answers AX 0).
  void WindowsStandard() { answers[0x4680].ax = 0; }
  void IretVector(uint8_t n) { vectors[n] = {0x00700010, 0xCF}; }
  void NullVector(uint8_t n) { vectors[n] = {0, 0}; }
  // The AX values of every call, in order.
  std::vector<uint16_t> CalledAx() const {
    std::vector<uint16_t> ax;
    for (const auto& call : calls) ax.push_back(call.ax);
    return ax;
  }

  platform::MuxRegisters Multiplex(const platform::MuxRegisters& in) override {
    calls.push_back(in);
    auto found = answers.find(in.ax);
    return found == answers.end() ? in : found->second;
  }
  platform::VectorTarget ReadVector(uint8_t number) override {
    auto found = vectors.find(number);
    return found == vectors.end() ? platform::VectorTarget{0xF000E000, 0xEA} : found->second;
  }
};

// ------------------------------------------------------------- runtime --

// The runtime over the layer's own memory accounting, so that tests see
// the numbers the program sees; a swap file set up lives in memory.
class FakeRuntime : public platform::Runtime {
 public:
  explicit FakeRuntime(uint64_t budget = 4u << 20) : budget_(budget) {}

  bool is386 = true;
  bool restricted = false;
  std::vector<std::pair<std::string, uint32_t>> swapSetUps;
  std::vector<uint16_t> swapCloses;  // the delete flags passed
  std::vector<std::pair<platform::ExitHookId, std::function<void()>>> hooks;  // newest last

  // Bytes the blocks hold.
  uint64_t Held() const { return budget_.HeldBytes(); }

  std::unique_ptr<platform::MemoryBlock> AllocateBlock(uint32_t size) override {
    return budget_.Allocate(size);
  }
  uint64_t FreeMemory() override { return budget_.FreeMemory(); }
  uint64_t LargestBlock() override { return budget_.LargestBlock(); }
  void SetUpSwapFile(const std::string& path, uint32_t size) override {
    swapSetUps.emplace_back(path, size);
    if (size > 0) budget_.AttachSwap(platform::MakeMemorySwapSpace(size));
  }
  void CloseSwapFile(uint16_t& delete_flag) override {
    swapCloses.push_back(delete_flag);
    budget_.DetachSwap();
  }
  bool Is386() override { return is386; }
  void RestrictTo286() override { restricted = true; }
  platform::ExitHookId AddExitHook(std::function<void()> hook) override {
    hooks.emplace_back(++lastHook_, std::move(hook));
    return lastHook_;
  }
  void RemoveExitHook(platform::ExitHookId id) override {
    hooks.erase(std::remove_if(hooks.begin(), hooks.end(),
                               [id](const auto& entry) { return entry.first == id; }),
                hooks.end());
  }
  void RunExitHooks() override {
    auto pending = std::move(hooks);
    hooks.clear();
    for (auto it = pending.rbegin(); it != pending.rend(); ++it) it->second();
  }
  [[noreturn]] void HeapOverflow() override {
    throw platform::ProcessExit{platform::kHeapOverflowExitCode};
  }

 private:
  platform::MemoryBudget budget_;
  platform::ExitHookId lastHook_ = 0;
};

// ----------------------------------------------------------------- DOS --

// The emulated DOS with the two multitasker checks of interrupt 21h made
// configurable (the emulated PC runs none).
class FakeDos : public platform::EmulatedDos {
 public:
  using EmulatedDos::EmulatedDos;
  uint8_t desqviewAnswer = 0xFF;  // AL of 2B01h; FFh: no DESQview
  bool concurrentDos = false;     // 4451h answers AH 14h with carry clear
  int desqviewCalls = 0;
  int concurrentCalls = 0;

  uint8_t DesqviewCheck() override {
    ++desqviewCalls;
    return desqviewAnswer;
  }
  bool ConcurrentDosVersion(uint16_t& ax) override {
    ++concurrentCalls;
    if (!concurrentDos) return false;
    ax = 0x1432;
    return true;
  }
};

// ------------------------------------------------------------- machine --

// What the machine looks like when it is built.
struct FakeSetup {
  uint16_t trueVersion = 0x0616;      // major in the high byte
  uint16_t reportedVersion = 0x0616;  // what function 30h says
  char switchChar = '/';
  uint16_t country = 1;  // DOS country code (1 month-day-year, 44 and 49 day-month-year)
  std::map<std::string, std::string> environment;
  std::string commandTail;  // with its leading blank
  std::string programPath = "C:\\FRX.EXE";
  bool driveA = false;  // a removable drive A: as well as the fixed C:
  bool driveCRemovable = false;
  uint64_t memory = 4u << 20;
  int columns = 80;
  int rows = 25;
  platform::DosDate today{1995, 6, 15, 4};                  // a Thursday
  platform::DietState diet = platform::DietState::kAbsent;  // the resident compressor
};

class FakeMachine {
 public:
  explicit FakeMachine(const FakeSetup& setup = {})
      : bios(setup.columns, setup.rows),
        console(bios),
        runtime(setup.memory),
        dos(Config(setup), console),
        machine{dos, bios, interrupts, runtime} {
    if (setup.driveA) {
      auto a = std::make_unique<MemoryVolume>(kDisketteBytes, 512, true);
      driveA = a.get();
      dos.Mount('A', std::move(a), true);
    }
    auto c = std::make_unique<MemoryVolume>();
    c->SetRemovable(setup.driveCRemovable);
    driveC = c.get();
    dos.Mount('C', std::move(c), setup.driveCRemovable);
    dos.SetCurrent('C', {});
  }

  // Script keys; read what went to standard error and standard output.
  void Keys(const std::string& keys) { console.script.AddKeys(keys); }
  std::string Err() const { return console.script.Output(platform::kStdErr); }
  std::string Out() const { return console.script.Output(platform::kStdOut); }
  void ClearOutput() { console.script.ClearOutput(); }

  // Files and directories through the DOS services (full DOS paths).
  void MakeDir(const std::string& path) { dos.MakeDirectory(path); }
  void WriteFile(const std::string& path, const std::string& content = "") {
    uint16_t handle = 0;
    if (dos.Create(path, 0, handle) != 0) return;
    uint32_t written = 0;
    dos.Write(handle, reinterpret_cast<const uint8_t*>(content.data()),
              static_cast<uint32_t>(content.size()), written);
    dos.Close(handle);
  }

  static constexpr uint64_t kDisketteBytes = 1457664;

  FakeBios bios;
  ScriptedConsole console;
  FakeInterrupts interrupts;
  FakeRuntime runtime;
  FakeDos dos;
  platform::Machine machine;
  MemoryVolume* driveA = nullptr;  // when set up
  MemoryVolume* driveC = nullptr;

 private:
  static platform::DosConfig Config(const FakeSetup& setup) {
    platform::DosConfig config;
    config.trueVersion = setup.trueVersion;
    config.reportedVersion = setup.reportedVersion;
    config.switchChar = setup.switchChar;
    if (auto record = platform::CountryInfo(setup.country)) config.country = *record;
    config.environment = setup.environment;
    config.commandTail = setup.commandTail;
    config.programPath = setup.programPath;
    config.today = [today = setup.today] { return today; };
    config.diet = setup.diet;
    return config;
  }
};

// Runs a piece of the program and answers the exit code it ended with, or
// -1 when it returned normally.
template <typename F>
int ExitCodeOf(F&& body) {
  try {
    body();
  } catch (const platform::ProcessExit& exit) {
    return exit.code;
  }
  return -1;
}

}  // namespace frx::testing
