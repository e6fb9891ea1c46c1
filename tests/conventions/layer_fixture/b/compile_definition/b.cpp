/*
 * Calls FixtureHidden through a header that the macro FIXTURE_HIDDEN must name.
 */
#include FIXTURE_HIDDEN
int FixtureB() { return FixtureHidden(); }
