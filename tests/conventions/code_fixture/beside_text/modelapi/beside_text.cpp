// A table of codes and their messages.
struct Row {
  int code;
  const char* message;
};
const Row kRows[] = {{-37, "illegal platen command"}};
