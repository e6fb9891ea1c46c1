// A member of a class template's type.
#pragma once

#include <map>
#include <string>
#include <vector>

struct Comparison {
  std::map<std::string, std::vector<int>> package_versions;
};
