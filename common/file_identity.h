// Whether a path names the very file that is already open, compared by the
// file's identity rather than by its name, so that another spelling, a
// symbolic link or a hard link is caught too.
#pragma once

#include <cstdio>

// True when `path` exists and is the same regular file as `opened`. Devices
// such as /dev/null, directories and paths that do not exist yet are never
// the same file.
bool isSameRegularFile(std::FILE* opened, const char* path);
