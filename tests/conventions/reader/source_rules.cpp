// qv_source_rules <rule> <tree> [--whole-tree]
// qv_source_rules --list
//
// Runs one source rule of the tree's conventions (rules.h) over the C and C++ sources of
// the product's folders under <tree>. Prints one line a finding and exits 1 when there
// is any; --whole-tree also fails on an exception that meets nothing (a fixture tree
// holds none of them). --list prints each rule with what it refuses.
#include <cstdio>
#include <iostream>
#include <string>

#include "rules.h"

int main(int argc, char** argv) {
  using namespace qv::conventions;
  if (argc == 2 && std::string(argv[1]) == "--list") {
    for (const Rule& rule : AllRules()) {
      std::cout << rule.name << ": " << rule.summary << "\n";
    }
    return 0;
  }
  if (argc < 3 || argc > 4 || (argc == 4 && std::string(argv[3]) != "--whole-tree")) {
    std::cerr << "usage: qv_source_rules <rule> <tree> [--whole-tree] | --list\n";
    return 2;
  }
  const std::string name = argv[1];
  for (const Rule& rule : AllRules()) {
    if (rule.name != name) {
      continue;
    }
    Tree tree(argv[2]);
    if (tree.sources().empty() && argc != 4) {
      std::cerr << argv[2] << ": no source of the product's folders\n";
      return 2;
    }
    const auto lines = RunRule(rule, tree, argc == 4);
    for (const std::string& line : lines) {
      std::cout << line << "\n";
    }
    return lines.empty() ? 0 : 1;
  }
  std::cerr << "no rule named " << name << " (--list names them)\n";
  return 2;
}
