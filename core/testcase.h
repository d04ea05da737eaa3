// Boundary markers.  testcase(X) names a boundary that the tests must reach:
// a budget met exactly, a restart, a cut-off.  In a coverage build
// (TCR_COVERAGE, see scripts/coverage.sh) it is a branch of its own, so the
// report shows whether X was ever true; elsewhere it is nothing, and the
// code around it is compiled as if it were not there.
#pragma once

#ifdef TCR_COVERAGE
inline volatile int testcasehits = 0;
#define testcase(x)                      \
  do {                                   \
    if (x) testcasehits = testcasehits + 1; \
  } while (0)
#else
#define testcase(x) ((void)0)
#endif
