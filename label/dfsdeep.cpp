// The depth-first search's deep-count instance, in a file of its own so
// that it does not change how the compiler lays out the others.
#include "label/search.h"

int searchdeep(State& s, int d0) { return search<true, countdeep>(s, d0); }
