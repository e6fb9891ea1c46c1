// A member of a class defined in a source file.
namespace {

struct LogSink {
  bool alive = true;
  bool cleanup_hook = false;
};

}  // namespace
