// The error number of the Windows call that just failed, for the Windows
// files of common/: GetLastError's code in errno's names, so that the
// failures they return read as on every other system.
#pragma once

int lastSystemError();
