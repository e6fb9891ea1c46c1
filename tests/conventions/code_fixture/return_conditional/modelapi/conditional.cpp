// A bare code as a branch of a conditional in a return.
int Conditional(bool ok) { return ok ? 0 : -3; }
