// A code compared with a bare number.
int Compare(int rc) {
  switch (rc) {
    case -6: return 1;
    default: break;
  }
  return rc == -4 ? 2 : 0;
}
