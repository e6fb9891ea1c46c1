// Answers 0 and includes nothing by itself.
int FixtureB() { return 0; }
