/* Declares FixtureHidden, which impl.cpp in the same folder defines. */
int FixtureHidden();
