// Two members in one declaration.
#pragma once

struct Pair {
  int first, second_half;
};
