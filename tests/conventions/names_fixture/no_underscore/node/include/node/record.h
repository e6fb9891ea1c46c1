// A plain struct's member in snake_case, without a trailing underscore.
#pragma once

struct Record {
  int file_name = 0;
};
