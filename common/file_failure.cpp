/*
 * Looks at the path only after the open has failed, and passes other errors on unchanged as
 * System.
 */
#include "file_failure.h"

#include <cerrno>

FileFailure failureToOpen(const NativePath& path, int error) {
    if ((error == ENOENT || error == ENOTDIR) && !isFolder(folderPart(path))) {
        return {FailureCause::FolderMissing, error};
    }
    if (error == EACCES && isFolder(path)) {
        return {FailureCause::System, EISDIR};
    }
    return {FailureCause::System, error};
}
