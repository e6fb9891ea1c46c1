// The file door between local users: a replacement keeps the replaced file's
// group (and, written by root, its owner) so the users who shared it still
// can; a file port keeps its group and mode; a refusal names what the caller
// may not write; and a link another user planted in a folder anyone may
// write is never followed, on every output road of the door. Each case runs
// its second users in forked children (root only).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/code_page.h"
#include "platform/file_door.h"
#include "platform/files.h"
#include "platform/last_error.h"
#include "platform/text_file.h"
#include "qvtest/other_user.h"

using namespace qv::platform;
namespace fs = std::filesystem;

namespace {

// Two users who share the group kShared, and a third who does not.
constexpr gid_t kShared = 4100;
const qvtest::OtherUser kAnna{4101, 4101, {kShared}};
const qvtest::OtherUser kBen{4102, 4102, {kShared}};
const qvtest::OtherUser kCarl{4103, 4103, {}};

struct Owner {
  uid_t uid;
  gid_t gid;
  mode_t mode;
  bool operator==(const Owner&) const = default;
};
Owner OwnerOf(const fs::path& p) {
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) return {uid_t(-1), gid_t(-1), 0};
  return {st.st_uid, st.st_gid, st.st_mode & 07777};
}
std::ostream& operator<<(std::ostream& out, const Owner& o) {
  return out << o.uid << ":" << o.gid << " " << std::oct << o.mode << std::dec;
}

void Make(const fs::path& p, const std::string& bytes, uid_t uid, gid_t gid, mode_t mode) {
  ASSERT_TRUE(WriteWholeFile(p, bytes));
  ASSERT_EQ(::chown(p.c_str(), uid, gid), 0);
  ASSERT_EQ(::chmod(p.c_str(), mode), 0);
}

std::string Text(const fs::path& p) { return ReadTextFile(p).value_or("<unreadable>"); }

bool NoTemporaries(const fs::path& dir) {
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().filename().string().rfind(".qvpart-", 0) == 0) return false;
  return true;
}

// A folder of the test's own under /tmp that every user may pass through.
class DoorUsers : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << qvtest::kNeedsRoot;
    char name[] = "/tmp/qv-door-users-XXXXXX";
    ASSERT_NE(::mkdtemp(name), nullptr);
    dir_ = name;
    ASSERT_EQ(::chmod(name, 0755), 0);
  }
  void TearDown() override {
    if (!dir_.empty()) fs::remove_all(dir_);
  }
  // A folder with its owner, group and mode.
  fs::path Folder(const std::string& name, uid_t uid, gid_t gid, mode_t mode) {
    const fs::path p = dir_ / name;
    fs::create_directories(p);
    EXPECT_EQ(::chown(p.c_str(), uid, gid), 0);
    EXPECT_EQ(::chmod(p.c_str(), mode), 0);
    return p;
  }
  fs::path dir_;
};

// A print file Anna shares with her group (0664) and Ben prints again: it
// stays her group's, so her next print still writes it. Written by root, it
// keeps its owner too.
TEST_F(DoorUsers, AReplacementKeepsTheGroupAndForRootTheOwner) {
  const fs::path shared = Folder("shared", 0, kShared, 0775);
  const fs::path file = shared / "print.tvx3";
  Make(file, "Anna's first", kAnna.uid, kShared, 0664);
  const auto writes = [&](const std::string& bytes) {
    return [file, bytes] {
      std::string message;
      return WriteWholeFile(file, bytes, &message) ? 0 : (std::fprintf(stderr, "%s\n", message.c_str()), 1);
    };
  };
  ASSERT_EQ(qvtest::AsUser(kBen, writes("Ben's")), 0);
  EXPECT_EQ((OwnerOf(file)), (Owner{kBen.uid, kShared, 0664})) << "the group is the file's, not Ben's own";
  EXPECT_EQ(qvtest::AsUser(kAnna, writes("Anna's second")), 0) << "Anna may still write her group's file";
  EXPECT_EQ(Text(file), "Anna's second");
  ASSERT_EQ(::chown(file.c_str(), kAnna.uid, kShared), 0);
  ASSERT_TRUE(WriteWholeFile(file, "root's"));
  EXPECT_EQ((OwnerOf(file)), (Owner{kAnna.uid, kShared, 0664})) << "root gives the owner back as well";
  // Set-group bits survive the change of owner.
  ASSERT_EQ(::chmod(file.c_str(), 02664), 0);
  ASSERT_EQ(qvtest::AsUser(kBen, writes("Ben's again")), 0);
  EXPECT_EQ((OwnerOf(file)), (Owner{kBen.uid, kShared, 02664}));
  // A group the writer is not in is not its to give: Carl writes the
  // world-writable file under his own group, and everyone may still write it.
  Make(file, "open to all", kAnna.uid, kShared, 0666);
  ASSERT_EQ(::chmod(shared.c_str(), 0777), 0);
  ASSERT_EQ(qvtest::AsUser(kCarl, writes("Carl's")), 0);
  EXPECT_EQ((OwnerOf(file)), (Owner{kCarl.uid, kCarl.gid, 0666}));
  EXPECT_TRUE(NoTemporaries(shared));
}

// A port file of Anna's group gets Ben's finished spool file linked in its
// place: the linked file takes the port file's group and mode, so Anna can
// read and write the job. When the group is not Ben's to give, nothing is
// linked (the spooler copies instead) and his spool file stays as it was.
TEST_F(DoorUsers, AFilePortKeepsItsGroupAndMode) {
  const fs::path shared = Folder("ports", 0, kShared, 0775);
  const fs::path port = shared / "port.prn";
  Make(port, "Anna's last job", kAnna.uid, kShared, 0664);
  const fs::path spool = Folder("spool-ben", kBen.uid, kBen.gid, 0700) / "job.spl";
  Make(spool, "Ben's job", kBen.uid, kBen.gid, 0600);
  const auto links = [&] { return LinkOver(spool, port) ? 0 : errno; };
  ASSERT_EQ(qvtest::AsUser(kBen, links), 0);
  EXPECT_EQ((OwnerOf(port)), (Owner{kBen.uid, kShared, 0664}));
  EXPECT_EQ(qvtest::AsUser(kAnna, [&] { return Text(port) == "Ben's job" ? 0 : 1; }), 0) << "Anna reads the job";
  // Carl is not in the port file's group.
  Make(port, "Anna's", kAnna.uid, kShared, 0666);
  const fs::path carls = Folder("spool-carl", kCarl.uid, kCarl.gid, 0700) / "job.spl";
  Make(carls, "Carl's job", kCarl.uid, kCarl.gid, 0600);
  ASSERT_EQ(::chmod(shared.c_str(), 0777), 0);
  EXPECT_EQ(qvtest::AsUser(kCarl, [&] { return LinkOver(carls, port) ? 0 : errno; }), EPERM);
  EXPECT_EQ(Text(port), "Anna's");
  EXPECT_EQ((OwnerOf(carls)), (Owner{kCarl.uid, kCarl.gid, 0600}));
  EXPECT_TRUE(NoTemporaries(shared));
}

// A refusal for want of access says what the caller may not write: the
// file, or the folder a new version is written in; "read-only" only for a
// file whose read-only mark is set.
TEST_F(DoorUsers, ARefusalNamesWhatTheCallerMayNotWrite) {
  const fs::path open = Folder("open", 0, 0, 0777);
  const fs::path closed = Folder("closed", kAnna.uid, kAnna.gid, 0755);
  Make(open / "annas.prn", "Anna's", kAnna.uid, kAnna.gid, 0644);
  Make(closed / "anyones.prn", "anyone's", kAnna.uid, kAnna.gid, 0666);
  Make(open / "bens.prn", "Ben's", kBen.uid, kBen.gid, 0444);
  struct Case {
    fs::path file;
    std::string says;
  } cases[] = {
      {open / "annas.prn", "cannot write " + (open / "annas.prn").string() + ": this user may not write the file"},
      {closed / "anyones.prn",
       "cannot write " + (closed / "anyones.prn").string() + ": this user may not write its folder " + closed.string()},
      {open / "bens.prn", "cannot write " + (open / "bens.prn").string() + ": the file is read-only"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file.string());
    const int answer = qvtest::AsUser(kBen, [&] {
      CheckedFile out;
      CheckedFile::Options options;
      options.replace = true;
      if (out.Open(c.file, options)) return 1;
      if (out.error() != EACCES) return 2;
      return out.ErrorMessage().rfind(c.says, 0) == 0 ? 0
                                                      : (std::fprintf(stderr, "%s\n", out.ErrorMessage().c_str()), 3);
    });
    EXPECT_EQ(answer, 0) << "1: opened, 2: another errno, 3: another message";
  }
}

// A link another user made in a folder anyone may write (mode 1777, as /tmp)
// is not followed by any output of the door, so it cannot choose which of
// the writer's files a print, a copy or a delivery lands in; a dangling one
// makes nothing where it points. The writer's own links, and those of the
// folder's owner, are followed as before.
TEST_F(DoorUsers, ALinkAnotherUserPlantedInASharedFolderIsNotFollowed) {
  const fs::path sticky = Folder("sticky", 0, 0, 01777);
  const fs::path mine = Folder("private", 0, 0, 0700);
  const fs::path secret = mine / "secret", fresh = mine / "fresh";
  Make(secret, "root's own", 0, 0, 0600);
  const fs::path source = dir_ / "source.prn";
  Make(source, "print data", 0, 0, 0644);
  const auto plant = [](const fs::path& to, const fs::path& at) {
    return [to, at] { return ::symlink(to.c_str(), at.c_str()) == 0 ? 0 : errno; };
  };
  ASSERT_EQ(qvtest::AsUser(kCarl, plant(secret, sticky / "out.prn")), 0);
  ASSERT_EQ(qvtest::AsUser(kCarl, plant(fresh, sticky / "dangling.prn")), 0);
  using Road = std::function<bool(const fs::path&)>;
  const struct {
    const char* name;
    Road writes;
  } roads[] = {
      {"the door's writer",
       [](const fs::path& p) {
         CheckedFile out;
         CheckedFile::Options options;
         options.replace = true;
         return out.Open(p, options) && out.Write("planted") && out.Close();
       }},
      {"a whole write", [](const fs::path& p) { return WriteWholeFile(p, "planted"); }},
      {"a replacement",
       [](const fs::path& p) {
         ReplacementFile out;
         return out.Open(p) && out.Write("planted") && out.Replace();
       }},
      {"a linked file", [&](const fs::path& p) { return LinkOver(source, p); }},
      {"a copy",
       [&](const fs::path& p) { return CopyFileW(Utf8ToUtf16(source.string()), Utf8ToUtf16(p.string()), false); }},
  };
  for (const auto& road : roads) {
    SCOPED_TRACE(road.name);
    errno = 0;
    EXPECT_FALSE(road.writes(sticky / "out.prn"));
    EXPECT_FALSE(road.writes(sticky / "dangling.prn"));
    EXPECT_EQ(Text(secret), "root's own");
    EXPECT_FALSE(fs::exists(fresh));
    EXPECT_TRUE(fs::is_symlink(sticky / "out.prn"));
  }
  // The writer's own link, and one the folder's owner made, are followed.
  const fs::path theirs = Folder("carls-sticky", kCarl.uid, kCarl.gid, 01777);
  ASSERT_EQ(::symlink((mine / "own").c_str(), (sticky / "own.prn").c_str()), 0);
  ASSERT_EQ(qvtest::AsUser(kCarl, plant(mine / "owners", theirs / "owners.prn")), 0);
  for (const fs::path& link : {sticky / "own.prn", theirs / "owners.prn"}) {
    SCOPED_TRACE(link.string());
    std::string message;
    EXPECT_TRUE(WriteWholeFile(link, "followed", &message)) << message;
    EXPECT_TRUE(fs::is_symlink(link));
  }
  EXPECT_EQ(Text(mine / "own"), "followed");
  EXPECT_EQ(Text(mine / "owners"), "followed");
  // The refusal says why.
  CheckedFile out;
  CheckedFile::Options options;
  options.replace = true;
  EXPECT_FALSE(out.Open(sticky / "out.prn", options));
  EXPECT_EQ(out.error(), EACCES);
  EXPECT_NE(out.ErrorMessage().find("a link another user made in a folder anyone may write"), std::string::npos)
      << out.ErrorMessage();
  EXPECT_TRUE(NoTemporaries(sticky));
  EXPECT_TRUE(NoTemporaries(mine));
}

}  // namespace
