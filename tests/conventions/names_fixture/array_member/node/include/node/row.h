// An array member.
#pragma once

struct Row {
  unsigned char version_word[4];
};
