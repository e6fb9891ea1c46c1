// What is no shell: std::system(...) in a comment, a system_error, a member
// named system, a text that says "sh -c" is refused, an argument vector.
#include <string>
#include <system_error>
#include <vector>

struct Host {
  int system(int value) const { return value; }
};
const char* kNote = "no std::system( here, nor popen(";
int Code(const std::system_error& e) { return e.code().value(); }
int Ask(const Host& h) { return h.system(1); }
std::vector<std::string> Argv(const std::string& file) { return {"/usr/bin/qvr800view", "--save", file}; }
