// Systems without the advice.
#include "huge_pages.h"

void adviseHugePages(uint8_t*, int64_t) {}
