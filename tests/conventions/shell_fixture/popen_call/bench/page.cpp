#include <cstdio>
#include <string>

std::FILE* StartPage(const std::string& dir) { return popen(("sample-page --out " + dir).c_str(), "r"); }
