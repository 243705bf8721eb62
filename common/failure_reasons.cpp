/*
 * The cause is judged first, and only System and None go on to the error number, where a number
 * without wording of its own takes strerror's text.
 */
#include "failure_reasons.h"

#include <cerrno>
#include <cstring>

std::string failureReason(const FileFailure& failure) {
    switch (failure.cause) {
        // Returned before the number is looked at: failureToOpen pairs this cause with ENOENT or
        // ENOTDIR, and ENOENT would read below as a missing file.
        case FailureCause::FolderMissing:
            return "(the folder does not exist)";
        case FailureCause::FolderNotWritable:
            return "(the folder cannot be written)";
        case FailureCause::FolderKeepsOldFile:
            return "(its folder cannot be written, so the file cannot be replaced safely; write to "
                   "another folder)";
        case FailureCause::OtherOwner:
            return "(it belongs to another user; replacing it would change its owner)";
        case FailureCause::System:
        case FailureCause::None:
            break;
    }
    switch (failure.error) {
        case 0:
            return {};
        case ENOENT:
            return "(no such file)";
        case EISDIR:
            return "(it is a folder)";
        case ENOSPC:
            return "(no space left on the disk)";
        case EFBIG:
            return "(over the file-size limit)";
        case EACCES:
        case EPERM:
            return "(permission denied)";
        default:
            break;
    }
    std::string text = "(";
    // A later strerror call may overwrite its text, so it is copied at once.
    text += std::strerror(failure.error);
    return text + ")";
}
