// The reason line that both programs print right after the line of a file
// operation that failed, in the same words on every system. Only the two
// command-line files call it: the words are theirs, kept here once.
#pragma once

#include <string>

#include "common/file_failure.h"

// "(no such file)", "(the folder does not exist)", "(it is a folder)", "(no
// space left on the disk)", "(over the file-size limit)", "(permission
// denied)", "(the folder cannot be written)", the lines on replacing a file,
// or else the system's own text in parentheses; empty when the failure holds
// no error number.
std::string failureReason(const FileFailure& failure);
