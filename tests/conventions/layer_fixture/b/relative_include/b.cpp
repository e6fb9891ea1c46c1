/*
 * Calls FixtureHidden through a header path that climbs out of its own folder.
 */
#include "../../a/src/hidden.h"
int FixtureB() { return FixtureHidden(); }
