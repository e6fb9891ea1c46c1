// A bare code returned in parentheses.
int Parentheses(int x) {
  if (x) return (-3);
  return 0;
}
