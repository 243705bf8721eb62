// Why a file operation failed, for the command line to word: the system's
// error number, and where that number alone would mislead, what it concerned.
// No module prints it; each program words it in its own messages.
#pragma once

#include "common/native_path.h"

enum class FailureCause {
    None,
    // The error number says it all: ENOENT is the file itself, EISDIR a
    // folder where a file was meant, ENOSPC a full disk, EFBIG the file-size
    // limit, EACCES a file that may not be read or written.
    System,
    // A folder on the way does not exist (ENOENT), or is a file (ENOTDIR).
    FolderMissing,
    // A new file cannot be made in its folder (EACCES, EPERM, EROFS).
    FolderNotWritable,
    // The same for the temporary file that would replace an existing file,
    // which is not written in place instead.
    FolderKeepsOldFile,
    // The old file belongs to an owner or group that the process cannot
    // give the new one (EPERM): replacing it would change its owner.
    OtherOwner,
};

struct FileFailure {
    FailureCause cause = FailureCause::None;
    // errno's value; on Windows the system's code mapped to errno's names.
    int error = 0;
};

// The failure to open `path` with `error`: a missing folder on the way told
// from a missing file, and a folder named as a file (which Windows refuses
// as access denied) said to be one.
FileFailure failureToOpen(const NativePath& path, int error);
