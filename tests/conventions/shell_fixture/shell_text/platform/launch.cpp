#include <string>
#include <vector>

std::vector<std::string> Command(const std::string& file) { return {"bash -c 'qvr800view " + file + "'"}; }
