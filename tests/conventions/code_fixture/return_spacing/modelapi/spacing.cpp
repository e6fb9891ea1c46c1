// A bare code returned with other spacing, over two lines.
int Spacing(int x) {
  if (x) return -3;
  if (x > 1) return -4;
  return 0;
}
