/*
 * Defines FixtureHidden with the constant answer 1.
 */
#include "hidden.h"
int FixtureHidden() { return 1; }
