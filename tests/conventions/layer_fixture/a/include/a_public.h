/* Declares one function that takes nothing and answers an int. */
int FixturePublic();
