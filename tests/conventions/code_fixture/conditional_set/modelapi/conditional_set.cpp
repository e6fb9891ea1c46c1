// A code set to a bare number in a conditional.
int ConditionalSet(bool ok) {
  int rc = 0;
  rc = ok ? 0 : -3;
  return rc;
}
