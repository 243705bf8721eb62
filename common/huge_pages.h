// Advice that a large block of memory be backed by huge pages, where the
// system has them: a fault then brings in 2 MiB instead of 4 KiB, and
// megabytes of samples are filled (and freed) many times faster. Only
// advice; the contents are the same, and elsewhere nothing is done.
#pragma once

#include <cstdint>

void adviseHugePages(uint8_t* data, int64_t size);
