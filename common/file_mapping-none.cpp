// Systems without a guarded mapping: the caller reads the bytes.
#include "file_mapping.h"

const uint8_t* mapFileBytes(std::FILE*, int64_t, int64_t, FileMapping&) {
    return nullptr;
}

void unmapFileBytes(FileMapping&) {}

bool mappingIsWhole(const FileMapping&) {
    return true;
}
