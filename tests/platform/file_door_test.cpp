// The file door: inputs regular-only and bounded by their kind, outputs
// replaced whole and refused over the call's inputs or a file the caller may
// not write, links written through, and temporaries swept only when no live
// writer holds them (whatever pid namespace the writer runs in).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "platform/code_page.h"
#include "platform/file_door.h"
#include "platform/files.h"
#include "platform/held_file.h"
#include "platform/last_error.h"
#include "platform/machine.h"
#include "platform/temp_file.h"
#include "platform/text_file.h"
#include "qvtest/bounded_call.h"

using namespace qv::platform;
namespace fs = std::filesystem;

namespace {

void WriteBytes(const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }

std::vector<std::string> PartsIn(const fs::path& dir) {
  std::vector<std::string> parts;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().filename().string().rfind(".qvpart-", 0) == 0) parts.push_back(e.path().filename().string());
  return parts;
}

// A child process with its standard input and output on pipes.
class Child {
 public:
  explicit Child(const std::vector<std::string>& argv) {
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(in[0], STDIN_FILENO);
      ::dup2(out[1], STDOUT_FILENO);
      std::vector<char*> args;
      for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      ::execvp(args[0], args.data());
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    toChild_ = in[1];
    fromChild_ = out[0];
  }
  ~Child() {
    if (toChild_ >= 0) ::close(toChild_);
    if (fromChild_ >= 0) ::close(fromChild_);
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  // The child's first line, waited for at most ten seconds ("" when none).
  std::string Line() {
    std::string line;
    char c;
    pollfd p{fromChild_, POLLIN, 0};
    while (::poll(&p, 1, 10000) == 1 && ::read(fromChild_, &c, 1) == 1 && c != '\n') line += c;
    return line;
  }
  void Say(const std::string& text) { (void)!::write(toChild_, text.data(), text.size()); }
  // The exit status (-1: killed or not started).
  int Wait() {
    int status = 0;
    if (pid_ <= 0 || ::waitpid(pid_, &status, 0) != pid_) return -1;
    pid_ = 0;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  void Kill() {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = 0;
  }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int toChild_ = -1, fromChild_ = -1;
};

// Every input of the door is a regular file opened without waiting: a named
// pipe nobody writes, a link to /dev/zero and a folder are refused at once
// (the store, the journal, a mask or a model file in their place never hold
// a caller or grow without end).
TEST(FileDoor, InputsAreRegularFilesRefusedAtOnceOtherwise) {
  ScopedMachineRoot root;
  const fs::path dir = Machine::TempDirectory();
  const fs::path pipe = dir / "pipe", zero = dir / "zero", folder = dir / "folder";
  ASSERT_TRUE(qvtest::MakeFifo(pipe));
  fs::create_symlink("/dev/zero", zero);
  fs::create_directories(folder);
  struct Case {
    fs::path path;
    int error;
  } cases[] = {{pipe, EINVAL}, {zero, EINVAL}, {folder, EISDIR}, {dir / "missing", ENOENT}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.string());
    for (InputKind kind : {InputKind::kModelText, InputKind::kModelData, InputKind::kStateFile, InputKind::kPicture,
                           InputKind::kPrintData, InputKind::kSystemText, InputKind::kModule}) {
      const std::optional<int> error = qvtest::CallWithin(std::chrono::seconds(5), pipe, [&] {
        int e = 0;
        return ReadInput(c.path, kind, &e) ? 0 : e;
      });
      ASSERT_TRUE(error.has_value()) << "waited on the pipe";
      EXPECT_EQ(*error, c.error);
    }
    const std::optional<bool> others = qvtest::CallWithin(std::chrono::seconds(5), pipe, [&] {
      std::FILE* f = OpenRegularFile(c.path);
      if (f) std::fclose(f);
      return f == nullptr && !ReadTextFile(c.path) && !ReadFilePrefix(c.path, 16);
    });
    ASSERT_TRUE(others.has_value()) << "waited on the pipe";
    EXPECT_TRUE(*others);
  }
  EXPECT_TRUE(fs::is_fifo(pipe));
}

// A whole read takes no more than its kind can hold, whatever the file
// claims: a text model file with a gigabyte of sparse tail is refused at the
// open (nothing read), one a byte over the bound too; a text is read once,
// with its CR LF pairs folded in the same buffer.
TEST(FileDoor, AWholeReadIsBoundedByItsKind) {
  ScopedMachineRoot root;
  const fs::path file = Machine::TempDirectory() / "balance.tvcb";
  WriteBytes(file, "a,1.0,1.0\r\n");
  fs::resize_file(file, uint64_t(1) << 30);
  int error = 0;
  EXPECT_FALSE(ReadInput(file, InputKind::kModelText, &error));
  EXPECT_EQ(error, EFBIG);
  EXPECT_FALSE(ReadTextFile(file));
  fs::resize_file(file, InputBound(InputKind::kModelText) + 1);
  EXPECT_FALSE(ReadTextFile(file));
  fs::resize_file(file, InputBound(InputKind::kModelText));
  const std::optional<std::string> text = ReadTextFile(file);
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(text->size(), InputBound(InputKind::kModelText) - 1);
  EXPECT_EQ(text->substr(0, 10), "a,1.0,1.0\n");
  InputFile in;
  ASSERT_TRUE(in.Open(file, InputKind::kPrintData));
  EXPECT_EQ(in.size(), InputBound(InputKind::kModelText));
  EXPECT_EQ(in.identity(), IdentityOf(file).value());
}

// An output is refused, and what stood there kept, when it is an input of
// the same call by any spelling, a read-only file (the owner's write bit,
// which binds root too), a folder or anything else that is not a regular
// file; a symbolic link is written through to the file it names, a dangling
// one makes that file, and noFollow refuses a link.
TEST(FileDoor, OutputsRefusedOverInputsAndReadOnlyFilesAndWrittenThroughLinks) {
  ScopedMachineRoot root;
  const fs::path dir = Machine::TempDirectory() / "out";
  fs::create_directories(dir / "t");
  WriteBytes(dir / "in", "input");
  WriteBytes(dir / "ro", "read-only");
  fs::permissions(dir / "ro", fs::perms::owner_read | fs::perms::group_read);
  fs::create_symlink("in", dir / "link-to-in");
  ASSERT_TRUE(qvtest::MakeFifo(dir / "pipe"));
  // Without the input named, a plain replacement writes the first three (the
  // pipe nobody reads cannot be opened in place either).
  struct Case {
    fs::path target;
    int error;
    const char* says;
    bool plainWrites;
  } cases[] = {{dir / "in", EINVAL, "it is a file this call reads", true},
               {dir / "t" / ".." / "in", EINVAL, "it is a file this call reads", true},
               {dir / "link-to-in", EINVAL, "it is a file this call reads", true},
               {dir / "ro", EACCES, "the file is read-only", false},
               {dir / "t", EISDIR, "Is a directory", false},
               {dir / "pipe", EINVAL, "Invalid argument", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target.string());
    CheckedFile out;
    CheckedFile::Options options;
    options.replace = true;
    options.inputs = {IdentityOf(dir / "in").value()};  // a replacement below gives it a new one
    EXPECT_FALSE(out.Open(c.target, options));
    EXPECT_EQ(out.error(), c.error);
    EXPECT_NE(out.ErrorMessage().find(c.says), std::string::npos) << out.ErrorMessage();
    std::string message;
    EXPECT_EQ(WriteWholeFile(c.target, "new", &message), c.plainWrites) << message;
  }
  EXPECT_EQ(ReadTextFile(dir / "in").value_or(""), "new") << "a plain replacement of a file it does not read";
  EXPECT_EQ(ReadTextFile(dir / "ro").value_or(""), "read-only");
  EXPECT_TRUE(fs::is_fifo(dir / "pipe"));

  WriteBytes(dir / "real", "old");
  fs::create_symlink("real", dir / "link");
  fs::create_symlink("made", dir / "dangling");
  for (const char* name : {"link", "dangling"}) {
    ASSERT_TRUE(WriteWholeFile(dir / name, name));
    EXPECT_TRUE(fs::is_symlink(dir / name)) << name;
  }
  EXPECT_EQ(ReadTextFile(dir / "real").value_or(""), "link");
  EXPECT_EQ(ReadTextFile(dir / "made").value_or(""), "dangling");
  CheckedFile refused;
  CheckedFile::Options noFollow;
  noFollow.replace = true;
  noFollow.noFollow = true;
  EXPECT_FALSE(refused.Open(dir / "link", noFollow));
  EXPECT_EQ(refused.error(), ELOOP);
  EXPECT_TRUE(PartsIn(dir).empty());
}

// A second user may not replace a file it may not write, even in a folder it
// may write: the right to write the folder is not the right to the file.
TEST(FileDoor, AnotherUsersFileIsNotReplacedThroughAFolderAnyoneMayWrite) {
  if (::geteuid() != 0) GTEST_SKIP() << "a second user needs root (the read-only bit is checked for everyone)";
  char folder[] = "/tmp/qv-door-XXXXXX";
  ASSERT_NE(::mkdtemp(folder), nullptr);
  const fs::path dir(folder);
  ::chmod(folder, 0777);
  WriteBytes(dir / "roots", "root's file");
  ::chmod((dir / "roots").c_str(), 0644);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
    CheckedFile out;
    CheckedFile::Options options;
    options.replace = true;
    if (out.Open(dir / "roots", options)) {
      out.Write("nobody's bytes");
      ::_exit(out.Close() ? 1 : 2);
    }
    ::_exit(out.error() == EACCES ? 0 : 4);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: replaced, 2: replaced but not closed, 3: no second user";
  EXPECT_EQ(ReadTextFile(dir / "roots").value_or(""), "root's file");
  EXPECT_TRUE(PartsIn(dir).empty());
  fs::remove_all(dir);
}

// A temporary is swept only when nobody holds it: a live writer keeps its
// own, a killed writer's goes at the next replacement in the folder, and a
// file that merely looks like an old temporary (another program's) is left.
TEST(FileDoor, TemporariesAreSweptOnlyWhenNoLiveWriterHoldsThem) {
  ScopedMachineRoot root;
  const fs::path dir = Machine::TempDirectory() / "parts";
  fs::create_directories(dir);
  WriteBytes(dir / ".qvpart-999999-0", "someone else's");
  Child live({QV_FILE_DOOR_WRITER, (dir / "live").string(), "live writer"});
  ASSERT_EQ(live.Line(), "open");
  Child killed({QV_FILE_DOOR_WRITER, (dir / "killed").string(), "killed writer"});
  ASSERT_EQ(killed.Line(), "open");
  killed.Kill();
  ASSERT_EQ(PartsIn(dir).size(), 3u);
  ASSERT_TRUE(WriteWholeFile(dir / "next", "next"));  // sweeps the folder
  EXPECT_EQ(PartsIn(dir).size(), 2u) << "the live writer's and the look-alike stay";
  live.Say("close\n");
  EXPECT_EQ(live.Wait(), 0);
  EXPECT_EQ(ReadTextFile(dir / "live").value_or(""), "live writer");
  EXPECT_FALSE(fs::exists(dir / "killed"));
  EXPECT_EQ(ReadTextFile(dir / ".qvpart-999999-0").value_or(""), "someone else's");
}

// A writer in a private pid namespace: its process id means nothing outside,
// where the same number belongs to nobody. Its temporary is still held, so a
// replacement beside it leaves it, and its close puts the file in place.
TEST(FileDoor, AWriterInAnotherPidNamespaceKeepsItsTemporary) {
  if (::geteuid() != 0 || std::system("unshare -pf --mount-proc true >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "a private pid namespace needs root and unshare";
  ScopedMachineRoot root;
  const fs::path dir = Machine::TempDirectory() / "ns";
  fs::create_directories(dir);
  // The writer's id inside the namespace is one no process has outside.
  pid_t last = 54320;
  while (::kill(last + 1, 0) == 0 || errno != ESRCH) last += 97;
  Child writer({"unshare", "-pf", "--mount-proc", "sh", "-c",
                "echo \"$1\" > /proc/sys/kernel/ns_last_pid && \"$2\" \"$3\" \"$4\"; exit $?", "sh",
                std::to_string(last), QV_FILE_DOOR_WRITER, (dir / "theirs").string(), "from the namespace"});
  ASSERT_EQ(writer.Line(), "open");
  ASSERT_EQ(PartsIn(dir).size(), 1u);
  ASSERT_TRUE(WriteWholeFile(dir / "ours", "ours"));
  EXPECT_EQ(PartsIn(dir).size(), 1u) << "the live writer's temporary was swept";
  writer.Say("close\n");
  EXPECT_EQ(writer.Wait(), 0);
  EXPECT_EQ(ReadTextFile(dir / "theirs").value_or(""), "from the namespace");
  EXPECT_TRUE(PartsIn(dir).empty());
}

// An output whose name reaches a pipe only as the kernel opens it (a
// descriptor's entry: /proc/self/fd/N, /dev/fd/N, /dev/stdout on a pipe,
// whose link text "pipe:[N]" names no file) is written into the pipe in
// place, as a named pipe is; nothing is made in /proc.
TEST(FileDoor, AnOutputThatIsAPipeOnlyAsTheKernelOpensItIsWrittenInPlace) {
  int ends[2];
  ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
  const auto takes = [&](const fs::path& name) {
    std::string message;
    CheckedFile::Options options;
    options.replace = true;
    options.inPlace = true;
    CheckedFile out;
    const bool written = out.Open(name, options) && out.Write("print data") && out.Close();
    char got[32] = {};
    const ssize_t n = written ? ::read(ends[0], got, sizeof got) : 0;
    return written ? std::string(got, size_t(n > 0 ? n : 0)) : "refused: " + out.ErrorMessage();
  };
  EXPECT_EQ(takes("/proc/self/fd/" + std::to_string(ends[1])), "print data");
  EXPECT_EQ(takes("/dev/fd/" + std::to_string(ends[1])), "print data");
  // The standard output of a shell pipe: a child whose stdout is the pipe.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::dup2(ends[1], STDOUT_FILENO);
    ::_exit(WriteWholeFile("/dev/stdout", "to stdout") ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  char got[32] = {};
  pollfd ready{ends[0], POLLIN, 0};
  const ssize_t n = ::poll(&ready, 1, 0) == 1 ? ::read(ends[0], got, sizeof got) : 0;
  EXPECT_EQ(std::string(got, size_t(std::max<ssize_t>(0, n))), "to stdout");
  // A road that writes no pipe still refuses it.
  ReplacementFile replacement;
  EXPECT_FALSE(replacement.Open("/proc/self/fd/" + std::to_string(ends[1])));
  EXPECT_EQ(replacement.error(), EINVAL);
  ::close(ends[0]);
  ::close(ends[1]);
}

// Every temporary of a job's form ("VLT<hex>.tmp") is held while it is used
// and swept by the next temporary made in its folder once its maker died; a
// live one stays. With the whole window of names held by live makers, one
// more takes a random number, and when its maker dies too the next maker,
// finding the window full, reads the folder and sweeps it.
TEST(FileDoor, AKilledMakersTemporaryIsSweptByTheNextOfItsFolder) {
  ScopedMachineRoot root;
  const fs::path dir = Machine::TempDirectory() / "Velmora";
  fs::create_directories(dir);
  const TempForm form = HostForm("VLT");
  const auto count = [&] {
    size_t n = 0;
    for (const auto& e : fs::directory_iterator(dir)) n += IsTempName(form, e.path().filename().string()) ? 1 : 0;
    return n;
  };
  // A maker killed while it writes: its temporary stays, unheld.
  const auto killedMaker = [&] {
    const pid_t child = ::fork();
    if (child == 0) {
      HeldTemporary made;
      if (made.Make(AT_FDCWD, dir, form)) ::kill(::getpid(), SIGKILL);
      ::_exit(1);
    }
    int status = 0;
    return ::waitpid(child, &status, 0) == child && WIFSIGNALED(status);
  };
  HeldTemporary live;
  ASSERT_TRUE(live.Make(AT_FDCWD, dir, form));
  ASSERT_TRUE(killedMaker());
  ASSERT_EQ(count(), 2u);
  {
    HeldTemporary next;
    ASSERT_TRUE(next.Make(AT_FDCWD, dir, form));
    EXPECT_EQ(count(), 2u) << "the dead one is swept, the live one stays";
  }
  EXPECT_EQ(count(), 1u);
  EXPECT_EQ(ProbeHolder(live.path()), HolderState::kHeld);
  std::vector<HeldTemporary> window(kSweepWindow - 1);
  for (HeldTemporary& t : window) ASSERT_TRUE(t.Make(AT_FDCWD, dir, form));
  ASSERT_TRUE(killedMaker());
  ASSERT_EQ(count(), kSweepWindow + 1);
  {
    HeldTemporary next;
    ASSERT_TRUE(next.Make(AT_FDCWD, dir, form));
    EXPECT_EQ(count(), kSweepWindow + 1) << "the random one is swept when the window is full";
  }
  window.clear();
  live.Remove();
  EXPECT_EQ(count(), 0u);
}

// A finished file put in place by a hard link (the spooler's port files): the
// target becomes that file, and a link a killed deliverer left beside it
// (unheld) is swept by the next, while the file it named stays.
TEST(FileDoor, LinkOverPutsAFileInPlaceAndSweepsLeftLinks) {
  ScopedMachineRoot root;
  const fs::path dir = Machine::TempDirectory() / "port";
  fs::create_directories(dir);
  WriteBytes(dir / "spool1", "first job");
  WriteBytes(dir / "spool2", "second job");
  ASSERT_EQ(::link((dir / "spool1").c_str(), (dir / TempName(kPartForm, 1)).c_str()), 0);
  ASSERT_TRUE(LinkOver(dir / "spool2", dir / "job.prn"));
  EXPECT_EQ(ReadTextFile(dir / "job.prn").value_or(""), "second job");
  EXPECT_EQ(IdentityOf(dir / "job.prn"), IdentityOf(dir / "spool2"));
  EXPECT_TRUE(PartsIn(dir).empty());
  EXPECT_EQ(ReadTextFile(dir / "spool1").value_or(""), "first job");
  fs::permissions(dir / "job.prn", fs::perms::owner_read);
  EXPECT_FALSE(LinkOver(dir / "spool1", dir / "job.prn"));
  EXPECT_EQ(errno, EACCES);
}

// The copy of the viewer's Save As: its temporary is the door's short one, so
// a name the file system just holds (up to 255 bytes) is copied to; the copy
// refuses its own source and writes through a link.
TEST(FileDoor, CopyFileTakesNamesUpToTheLimitAndNeverItsSource) {
  ScopedMachineRoot root;
  const fs::path dir = Machine::TempDirectory();
  WriteBytes(dir / "job.tvx3", "print data");
  const std::u16string source = Utf8ToUtf16((dir / "job.tvx3").string());
  for (size_t length : {244u, 250u, 255u}) {
    const fs::path target = dir / std::string(length, 'n');
    EXPECT_TRUE(CopyFileW(source, Utf8ToUtf16(target.string()), false)) << length << ": " << GetLastError();
    EXPECT_EQ(ReadTextFile(target).value_or(""), "print data");
  }
  EXPECT_FALSE(CopyFileW(source, Utf8ToUtf16((dir / "." / "job.tvx3").string()), false));
  EXPECT_EQ(GetLastError(), kErrorAccessDenied);
  EXPECT_EQ(ReadTextFile(dir / "job.tvx3").value_or(""), "print data");
  WriteBytes(dir / "saved", "old");
  fs::create_symlink("saved", dir / "shortcut");
  ASSERT_TRUE(CopyFileW(source, Utf8ToUtf16((dir / "shortcut").string()), false));
  EXPECT_TRUE(fs::is_symlink(dir / "shortcut"));
  EXPECT_EQ(ReadTextFile(dir / "saved").value_or(""), "print data");
  EXPECT_TRUE(PartsIn(dir).empty());
}

}  // namespace
