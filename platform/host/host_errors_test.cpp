/*
 * Checks a sample of the errno mapping against literal DOS numbers, so a changed constant fails
 * too; EOVERFLOW has no case in the switch and tests its default.
 */
#include "platform/host/host_errors.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace frx::platform {
namespace {

TEST(DosErrorFromErrno, MapsHostErrorsToDosNumbers) {
  const struct {
    int host;
    DosError dos;
  } cases[] = {
      {0, 0},       {ENOENT, 2}, {ENOTDIR, 3},    {EMFILE, 4}, {EACCES, 5},
      {EPERM, 5},   {EBADF, 6},  {EXDEV, 17},     {EROFS, 19}, {ENOSPC, 39},
      {EEXIST, 80}, {EIO, 30},   {EOVERFLOW, 31},
  };
  for (const auto& c : cases) EXPECT_EQ(DosErrorFromErrno(c.host), c.dos) << c.host;
}

}  // namespace
}  // namespace frx::platform
