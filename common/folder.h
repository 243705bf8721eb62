// Making a folder, and telling whether one holds anything: what tapescan
// needs to write an archive of many files into a folder of its own.
#pragma once

#include "common/file_failure.h"
#include "common/native_path.h"

// Makes the folder `path` names; false with the system's error number in
// `failure` otherwise (EEXIST when something of that name is there).
bool makeFolder(const NativePath& path, FileFailure& failure);

// Whether the existing folder `path` holds any entry besides "." and "..";
// false with `failure` set when it cannot be read.
bool readFolderEntries(const NativePath& path, bool& hasEntries, FileFailure& failure);
