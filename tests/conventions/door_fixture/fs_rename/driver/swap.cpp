// A new version renamed into place by the library call.
#include <filesystem>

void Swap(const std::filesystem::path& made, const std::filesystem::path& target) {
  std::error_code ec;
  std::filesystem::rename(made, target, ec);
}
