// What is no temporary made beside the door: a member named like the calls,
// the door's own held temporary, and the calls named in comments and texts
// only (rename(a, b), link(a, b), mkdtemp(t)).
#include <string>

#include "platform/temp_file.h"

struct Record {
  void rename(const std::string& name) { title = name; }
  std::string link(int n) const { return title + std::to_string(n); }
  std::string title;
};

int Place(Record& record, qv::platform::HeldTemporary& file) {
  record.rename("rename(a, b)");
  const std::string shown = record.link(2);
  return file.RenameOver(shown);
}
