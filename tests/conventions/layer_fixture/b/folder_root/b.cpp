/*
 * Calls FixtureHidden; the include needs a search path holding src/hidden.h.
 */
#include "src/hidden.h"
int FixtureB() { return FixtureHidden(); }
