// A row that names one code and spells the other.
namespace rf {
constexpr int kWriteFailed = 1;
}
struct Map {
  int from, result;
};
const Map kMap[] = {{rf::kWriteFailed, -2811}};
