// No data member in snake_case: types, functions, parameters, locals and
// enumerators may hold underscores that are not members' names.
#pragma once

#include <cstdint>
#include <string>

struct Clean {
  uint32_t count = 0;
  std::string label_;  // a trailing underscore alone is camelCase
  int Size(int first_index) const {
    int local_sum = first_index;
    return local_sum + static_cast<int>(count);
  }
  void Reset(uint8_t new_value);
  enum Kind { kA_B = 1 };
  using size_type = uint32_t;
};

inline int FreeFunction(int some_arg) {
  struct {
    int x;
  } local_thing{some_arg};
  return local_thing.x;
}
