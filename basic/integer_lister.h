// Integer BASIC programs listed as Integer BASIC's LIST prints them, one
// program line a text line, without the breaks it makes for the screen.
// Characters of names, strings and REM text that would not read back as
// themselves are written `{$XX}` with their stored byte: control characters
// ($80-$9F), as integer_entry.h reads them, and `{` and DEL ($FB, $FF).
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "program_listing.h"

// Lists the program's lines, each `length, number lo, number hi, items, $01`
// with the length counting the whole line, for as long as they parse.
ProgramListing listIntegerProgram(std::span<const uint8_t> program);

// The text that LIST prints for token $00-$7F; empty for $01, the end of a
// line.
std::string_view integerTokenText(uint8_t token);
