// Points where a test build of the programs waits for its test, so that the
// test can change files under a run or signal it at a known step. At each
// point the test build creates the file "seam.N" in the current folder (N
// counting the points passed from 1) and waits until the test removes it.
// Other builds pass the points without a trace.
#pragma once

#ifdef TAPE_TEST_SEAMS
void waitAtTestSeam();
#else
inline void waitAtTestSeam() {}
#endif
