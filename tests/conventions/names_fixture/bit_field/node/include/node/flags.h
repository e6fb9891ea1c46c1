// A bit-field.
#pragma once

struct Flags {
  unsigned is_set : 1;
};
