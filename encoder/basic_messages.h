// tapecast's words for what basic/ finds in a BASIC program or listing, and
// for a leader too short for LOAD. Lines about the input begin "File <path>":
// the caller prints that, then the text.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "basic/basic_program.h"

// Why no blocks were made: the rest of each line on standard error, one line
// for each faulty line of a listing.
std::vector<std::string> basicRefusalLines(const BasicBlocks& blocks);

// What was made, and what to know before loading it: the lines for standard
// output.
std::vector<std::string> basicReportLines(const BasicBlocks& blocks);

// A note on a listing's line: the rest of the line after "File <path>, ".
std::string listingNoteText(const ListingNote& note);

// "-p N gives a leader of S s" at `sampleRate` (above 0 unless the leader
// has no cycle), or "-p N gives no leader".
std::string leaderText(int32_t leaderMilliseconds, int32_t sampleRate);

// Why a leader of `leaderMilliseconds` at `sampleRate` is too short for
// LOAD, and what -p or -f would do: the line on standard error.
std::string shortLoadLeaderText(int32_t leaderMilliseconds, int32_t sampleRate);
