// A table of codes mapped to other codes.
struct Map {
  int from, to, result;
};
const Map kMap[] = {{-101, -101, -2801}};
