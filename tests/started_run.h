// A run over a fake machine as the driver has it when the command comes to
// be interpreted: switch character, true DOS version, drive table and the
// three lists that interpretation fills. For the driver's unit tests.
#pragma once

#include <memory>

#include "driver/run.h"
#include "support/dos_services.h"
#include "support/text_list.h"
#include "testing/fake_machine.h"

namespace frx::testing {

inline std::unique_ptr<Run> StartedRun(FakeMachine& fake) {
  auto run = std::make_unique<Run>(fake.machine);
  ReadSwitchChar(run->dos(), run->values, run->driveTable);
  run->values.DosVersion = DosVersion(run->dos());
  BuildDriveTable(run->dos(), run->driveTable);
  Selection& selection = run->selection;
  selection.SourceList = std::make_unique<SortedTextList>(16, 16);
  selection.ExcludeNameList = std::make_unique<SortedTextList>(16, 16);
  selection.IncludeNameList = std::make_unique<SortedTextList>(16, 16);
  return run;
}

}  // namespace frx::testing
