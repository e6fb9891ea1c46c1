// A member with a brace initializer.
#pragma once

struct Counter {
  int open_count{0};
};
