// The sandbox as the kernel enforces it: each case runs in a child process
// that puts the sandbox on and then tries the thing, so the test process
// itself stays free. They hold as root too: root passes the file modes, not
// Landlock or seccomp.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <linux/bpf.h>
#include <linux/perf_event.h>
#include <sys/mman.h>
#include <sys/personality.h>
#include <sys/ptrace.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "sandbox.h"

namespace {

namespace fs = std::filesystem;

// Runs body in a forked child under the sandbox (after `before`, which runs
// outside it; with sandboxed false, never under it); its answer: empty when
// the expectation held, else what went wrong. A child that never answers
// (it ran another program) is a failure.
// In the child, what the sandbox could apply there.
sandbox::Outcome childOutcome;
// The places the child's sandbox lets it write in.
sandbox::WritePlaces childWrites;

// The answer comes back over a pipe. The child runs `before`, puts the sandbox on, runs body and
// writes "answer:" plus its result; the parent reads to the end of the pipe, then looks at the
// exit status. The mark tells an empty answer from none: a body that returns "" sends "answer:",
// and cutting the mark off gives "" again.
std::string inChild(const std::function<std::string()>& body, const std::function<void()>& before, bool sandboxed) {
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) return "no pipe";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(pipeFds[0]);
    // Still outside the sandbox, so it can change the environment or close descriptors for the
    // child alone; the test process keeps its own.
    if (before) before();
    // Sets the child's copy only. Body can read childOutcome because it runs in the same child; in
    // the test process it keeps its initial value.
    if (sandboxed) childOutcome = sandbox::apply(childWrites);
    const std::string answer = "answer:" + body();
    // _exit in both endings: the child holds a copy of the test's stack and of gtest's state, and
    // must neither run their destructors nor go on with the tests.
    if (::write(pipeFds[1], answer.data(), answer.size()) < 0) ::_exit(2);
    ::_exit(0);
  }
  ::close(pipeFds[1]);
  std::string answer;
  char buffer[256];
  // Ends when no write end is left open, which is why the parent closes its own first. Reading
  // comes before waitpid, so a child with a long answer does not block on a full pipe while the
  // parent waits for it.
  for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;) answer.append(buffer, static_cast<size_t>(n));
  ::close(pipeFds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // The status shown is the raw one from waitpid: a child that left with _exit(2) shows as 512,
  // one killed by signal 9 as 9.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "the child died (status " + std::to_string(status) + ")";
  // A child whose execve went through ends here: the new program exits with 0 but has written
  // nothing to the pipe.
  if (!answer.starts_with("answer:")) return "the child never answered";
  // 7 is the length of "answer:".
  return answer.substr(7);
}

// Puts on whatever childWrites holds at the time of the call, since the child gets its copy at the
// fork.
std::string inSandbox(const std::function<std::string()>& body, const std::function<void()>& before = {}) {
  return inChild(body, before, true);
}

// "" when the call failed with the expected error, else what it did.
std::string refused(long result, int expected, const char* what) {
  // The call is made as the argument, so errno is still its own here; nothing may come between the
  // two.
  if (result >= 0) return std::string(what) + " succeeded";
  if (errno != expected) return std::string(what) + " failed with " + std::strerror(errno);
  return {};
}

// Asked in a child because a sandbox cannot be taken off again, and the test process has to stay
// free. The result is kept, so one child serves all the tests that ask. Any answer but "" counts
// as not available, a child that died included.
bool landlockAvailable() {
  static const bool available = inSandbox([] { return sandbox::apply().landlock ? "" : "no Landlock"; }).empty();
  return available;
}

// The same question for the call filter, asked and kept apart from Landlock's because a kernel may
// have one without the other.
bool callFilterAvailable() {
  static const bool available = inSandbox([] { return sandbox::apply().seccomp ? "" : "no seccomp"; }).empty();
  return available;
}

// An empty HOME is treated like an unset one.
std::string homeDir() {
  const char* home = std::getenv("HOME");
  return home && *home ? home : "/root";
}

// A directory that may be written before the sandbox, with one file in it.
struct Place {
  fs::path dir;
  fs::path file;
  // The process id keeps two test runs at once out of each other's directory. Two places under the
  // same `where` in one process would share one, so callers give each its own parent or let the
  // first go before making the next.
  explicit Place(const fs::path& where) : dir(where / ("mmplay-sandbox-" + std::to_string(::getpid()))) {
    file = dir / "existing";
    // Taken so that a directory that cannot be made does not throw; `made` tells the caller
    // instead.
    std::error_code error;
    fs::create_directories(dir, error);
    std::ofstream(file) << "kept";
    // Judged by the file itself, which is missing whether the directory or the file could not be
    // made.
    made = fs::exists(file);
  }
  // Runs in the test process only, outside the sandbox, since the children leave by _exit. An
  // error is dropped because a destructor must not throw.
  ~Place() {
    std::error_code error;
    fs::remove_all(dir, error);
  }
  bool made = false;  // a read-only home cannot hold one
};

using Attempt = std::function<long(const Place&)>;
// An attempt returns what the system call returned: negative means it failed, with the reason in
// errno.
struct WriteCase {
  const char* name;
  Attempt attempt;
};

// Each is tried in a child of its own but on the same place, so one that went through would change
// what the next one finds. The names are also used to pick cases in the test of the granted
// directories; change them in both.
const WriteCase kWrites[] = {
    {"create", [](const Place& p) { return long{::open((p.dir / "new").c_str(), O_WRONLY | O_CREAT, 0644)}; }},
    {"open for writing", [](const Place& p) { return long{::open(p.file.c_str(), O_WRONLY)}; }},
    {"open truncating", [](const Place& p) { return long{::open(p.file.c_str(), O_RDONLY | O_TRUNC)}; }},
    {"truncate", [](const Place& p) { return long{::truncate(p.file.c_str(), 0)}; }},
    {"remove", [](const Place& p) { return long{::unlink(p.file.c_str())}; }},
    {"rename", [](const Place& p) { return long{::rename(p.file.c_str(), (p.dir / "moved").c_str())}; }},
    {"make a directory", [](const Place& p) { return long{::mkdir((p.dir / "sub").c_str(), 0755)}; }},
    {"make a link", [](const Place& p) { return long{::link(p.file.c_str(), (p.dir / "hard").c_str())}; }},
    {"make a symbolic link", [](const Place& p) { return long{::symlink("existing", (p.dir / "soft").c_str())}; }},
    {"make a FIFO", [](const Place& p) { return long{::mkfifo((p.dir / "fifo").c_str(), 0644)}; }},
};

// EACCES is what Landlock answers with, while the calls stopped by the filter further down give
// EPERM. Checking the exact error shows which of the two refused.
TEST(Sandbox, NothingIsWrittenInTheWorkingDirectoryTmpOrHome) {
  if (!landlockAvailable()) GTEST_SKIP() << "the kernel has no Landlock, so writes are not refused here";
  for (const fs::path& where : {fs::current_path(), fs::path("/tmp"), fs::path(homeDir())}) {
    // Made and removed within one round, so it does not matter if two of the three directories are
    // the same one.
    const Place place(where);
    // Without this a read-only home would pass for the wrong reason, or fail with another error
    // than EACCES.
    if (!place.made) {
      std::printf("%s: not shown here, nothing can be written there without the sandbox either\n", where.c_str());
      continue;
    }
    // `place` is made before the children are forked, so its file is there for them to damage.
    for (const WriteCase& write : kWrites) {
      EXPECT_EQ(inSandbox([&] { return refused(write.attempt(place), EACCES, write.name); }), "")
          << "in " << where;
    }
    std::string kept;
    std::getline(std::ifstream(place.file), kept);
    EXPECT_EQ(kept, "kept") << "in " << where;
    // One entry, the file `existing`: a new file, directory, link or FIFO that got through would
    // make it two, even if its call had reported a failure.
    EXPECT_EQ(std::distance(fs::directory_iterator(place.dir), fs::directory_iterator()), 1) << "in " << where;
  }
}

// "" when the call did what it was for, else why not.
std::string allowed(long result, const char* what) {
  // Like refused(), this reads errno, so the call has to be its argument or come directly before
  // it.
  return result >= 0 ? std::string() : std::string(what) + " failed with " + std::strerror(errno);
}

TEST(Sandbox, TheStateAndPicturesDirectoriesAreWrittenOnlyAsGrantedAndNothingElse) {
  if (!landlockAvailable()) GTEST_SKIP() << "the kernel has no Landlock, so writes are not refused here";
  const fs::path top = fs::temp_directory_path() / ("mmplay-grants-" + std::to_string(::getpid()));
  // Three neighbours under one parent. Only the inner directories of the first two are granted, so
  // `elsewhere` shows that a grant does not spread to what lies beside it.
  const Place state(top / "state"), pictures(top / "pictures"), elsewhere(top / "elsewhere");
  ASSERT_TRUE(state.made && pictures.made && elsewhere.made);
  // Set in the test process before the forks, so that each child below inherits it and inChild
  // hands it to the sandbox.
  childWrites = {state.dir.string(), pictures.dir.string()};
  // What the kept places do in theirs: a new file written and renamed over
  // the old, a damaged one set aside.
  EXPECT_EQ(inSandbox([&] {
              // O_EXCL makes this a true creation: the open fails if `new` is already there.
              const int fd = ::open((state.dir / "new").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
              std::string failed = allowed(fd, "create in the state directory");
              // Skipped when the open failed, so that one refusal is not reported again as a bad
              // descriptor.
              if (fd >= 0) failed += allowed(::write(fd, "x", 1), "write") + allowed(::fsync(fd), "sync");
              ::close(fd);
              // The old file goes aside first, then the new one takes its name. Both steps need
              // the right to remove a name from the state directory, which the pictures directory
              // does not give.
              failed += allowed(::rename(state.file.c_str(), (state.dir / "aside").c_str()), "set aside");
              return failed + allowed(::rename((state.dir / "new").c_str(), state.file.c_str()), "replace");
            }),
            "");
  // A screenshot: a new file, written; what is there stays as it is.
  EXPECT_EQ(inSandbox([&] {
              // This file stays in the pictures directory for the cases below; they act on
              // `existing` beside it.
              const int fd = ::open((pictures.dir / "shot.png").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
              std::string failed = allowed(fd, "create in the pictures directory");
              if (fd >= 0) failed += allowed(::write(fd, "x", 1), "write");
              ::close(fd);
              return failed;
            }),
            "");
  for (const WriteCase& write : kWrites) {
    const std::string name = write.name;
    // The four that would empty, remove or move a picture already there. The cases that make
    // something new are not tried in the pictures directory, as creating files is granted there.
    if (name == "truncate" || name == "open truncating" || name == "remove" || name == "rename") {
      EXPECT_EQ(inSandbox([&] { return refused(write.attempt(pictures), EACCES, write.name); }), "") << "in pictures";
    }
    EXPECT_EQ(inSandbox([&] { return refused(write.attempt(elsewhere), EACCES, write.name); }), "") << "elsewhere";
  }
  // Back to no grants, or the children of later tests would inherit these. The checks above are
  // EXPECTs, which do not leave the test early, so this line is reached.
  childWrites = {};
  std::string kept;
  // Read after all the attempts: the picture that was there first still has its content.
  std::getline(std::ifstream(pictures.file), kept);
  EXPECT_EQ(kept, "kept");
  std::error_code error;
  // Takes the parent too, which no Place removes. The three destructors run after this and find
  // their directories gone, which they ignore.
  fs::remove_all(top, error);
}

// Needs no check for Landlock or the filter: these things have to work whether or not the kernel
// could apply them.
TEST(Sandbox, ReadingListingAndMappingForExecutionStillWork) {
  EXPECT_EQ(inSandbox([] {
              const int fd = ::open("/bin/true", O_RDONLY | O_CLOEXEC);
              if (fd < 0) return std::string("open: ") + std::strerror(errno);
              char byte;
              if (::read(fd, &byte, 1) != 1) return std::string("read failed");
              // A private, executable mapping of a file is what loading a shared library needs, so
              // a sandbox that refused it would break libraries loaded after it is on.
              void* code = ::mmap(nullptr, 4096, PROT_READ | PROT_EXEC, MAP_PRIVATE, fd, 0);
              if (code == MAP_FAILED) return std::string("mmap for execution: ") + std::strerror(errno);
              ::munmap(code, 4096);
              ::close(fd);
              std::error_code error;
              // With an error code the iterator does not throw but becomes the end iterator, so a
              // refused listing and an empty one both land here.
              if (fs::directory_iterator("/etc", error) == fs::directory_iterator() || error)
                return std::string("listing /etc failed");
              // Each return is spelled as a std::string because the lambda's type is deduced, and
              // all its returns must agree.
              return std::string();
            }),
            "");
}

// As with WriteCase, a negative result means failure with errno set. An attempt is run twice, each
// time in a child of its own, so it has to bear repeating.
struct Call {
  const char* name;
  std::function<long()> attempt;
};

// Each call refused with EPERM in the sandbox, where it goes through outside it.
void expectRefused(const std::vector<Call>& calls) {
  for (const Call& call : calls) {
    // Outside the sandbox the call must go through, or refusing it shows nothing.
    const std::string control = inChild([&] { return call.attempt() < 0 ? std::strerror(errno) : ""; }, {}, false);
    // execve is excepted because its success looks like a failure here: the child becomes another
    // program and never answers, so `control` is not empty although the call worked.
    if (call.name != std::string("execve") && !control.empty()) {
      std::printf("%s: not shown here, it fails without the sandbox too (%s)\n", call.name, control.c_str());
      continue;
    }
    // EPERM is asked for exactly, so a call that fails in the sandbox for some other reason does
    // not pass as refused.
    EXPECT_EQ(inSandbox([&] { return refused(call.attempt(), EPERM, call.name); }), "");
  }
}

// A child made by `how` that ends at once; the call's result.
long madeAndReaped(long pid) {
  // The new process is a copy of the child in the middle of body. Going on, it would write a
  // second answer into the pipe.
  if (pid == 0) ::_exit(0);
  // A failed call gives -1 and takes neither branch, so its errno reaches refused() untouched.
  if (pid > 0) ::waitpid(static_cast<pid_t>(pid), nullptr, 0);
  return pid;
}

TEST(Sandbox, NoProgramRunsAndNoOtherProcessOrNamespaceIsReached) {
  if (!callFilterAvailable()) GTEST_SKIP() << "the kernel has no seccomp filter, so calls are not refused here";
  expectRefused({
      {"execve",
       [] {
         // argv wants pointers to non-const char, which a literal is not; execve does not write
         // through them.
         char* const argv[] = {const_cast<char*>("/bin/true"), nullptr};
         // Returns only when it failed.
         return long{::execve("/bin/true", argv, environ)};
       }},
      {"ptrace", [] { return ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr); }},
      {"unshare", [] { return long{::unshare(CLONE_NEWUSER)}; }},
      {"clone into a new namespace",
       [] { return madeAndReaped(::syscall(SYS_clone, CLONE_NEWUSER | SIGCHLD, nullptr, nullptr, nullptr, nullptr)); }},
      {"fork", [] { return madeAndReaped(::syscall(SYS_fork)); }},
      {"vfork",
       [] {
         // Not passed to madeAndReaped: a vfork child borrows its parent's memory and stack until
         // it ends, so it must not return from this function.
         const pid_t pid = ::vfork();  // the child may only end
         if (pid == 0) ::_exit(0);
         if (pid > 0) ::waitpid(pid, nullptr, 0);
         return long{pid};
       }},
      {"clone of a process", [] { return madeAndReaped(::syscall(SYS_clone, SIGCHLD, nullptr, nullptr, nullptr, nullptr)); }},
  });
}

// What Landlock has no right for: a file's modes, owner, times and extended
// attributes; and the kernel's interfaces that a player never needs.
TEST(Sandbox, MetadataWritesAndTheKernelsOtherInterfacesAreRefused) {
  if (!callFilterAvailable()) GTEST_SKIP() << "the kernel has no seccomp filter, so calls are not refused here";
  const Place place(fs::temp_directory_path());
  ASSERT_TRUE(place.made);
  // Points into place.file's own string, so it holds as long as `place` lives and is not changed.
  const char* file = place.file.c_str();
  // Opens for reading only, which the sandbox allows and which is enough for the calls on a
  // descriptor below. So the refusal is that of the call, not of the open.
  const auto withFile = [file](const std::function<long(int)>& call) {
    const int fd = ::open(file, O_RDONLY | O_CLOEXEC);
    const long result = call(fd);
    // close may overwrite errno, and refused() reads it after this returns.
    const int error = errno;
    ::close(fd);
    errno = error;
    return result;
  };
  // The file's own owner and group: giving them again needs no privilege, so the run outside the
  // sandbox succeeds for an ordinary user too.
  const uid_t uid = ::getuid();
  const gid_t gid = ::getgid();
  const timespec times[2] = {{0, UTIME_NOW}, {0, UTIME_NOW}};
  expectRefused({
      {"chmod", [=] { return long{::chmod(file, 0600)}; }},
      {"fchmod", [=] { return withFile([](int fd) { return long{::fchmod(fd, 0600)}; }); }},
      {"fchmodat", [=] { return long{::fchmodat(AT_FDCWD, file, 0600, 0)}; }},
      {"chown", [=] { return long{::chown(file, uid, gid)}; }},
      {"fchown", [=] { return withFile([=](int fd) { return long{::fchown(fd, uid, gid)}; }); }},
      {"lchown", [=] { return long{::lchown(file, uid, gid)}; }},
      {"fchownat", [=] { return long{::fchownat(AT_FDCWD, file, uid, gid, 0)}; }},
      {"utimensat", [=] { return long{::utimensat(AT_FDCWD, file, times, 0)}; }},
      {"utimes", [=] { return long{::utimes(file, nullptr)}; }},
      {"utime", [=] { return long{::syscall(SYS_utime, file, nullptr)}; }},
      {"setxattr", [=] { return long{::setxattr(file, "user.mmplay", "1", 1, 0)}; }},
      {"fsetxattr", [=] { return withFile([](int fd) { return long{::fsetxattr(fd, "user.mmplay", "1", 1, 0)}; }); }},
      {"removexattr",
       [=] { return ::setxattr(file, "user.gone", "1", 1, 0) == 0 ? long{::removexattr(file, "user.gone")} : -1L; }},
      {"bpf", [] {
         union bpf_attr attr {};
         // A small but valid map of one entry. Where the kernel keeps bpf from ordinary users the
         // control run fails, and expectRefused reports the case as not shown.
         attr.map_type = BPF_MAP_TYPE_ARRAY;
         attr.key_size = 4;
         attr.value_size = 4;
         attr.max_entries = 1;
         const long fd = ::syscall(SYS_bpf, BPF_MAP_CREATE, &attr, sizeof attr);
         if (fd >= 0) ::close(static_cast<int>(fd));
         return fd;
       }},
      {"perf_event_open", [] {
         perf_event_attr attr {};
         attr.size = sizeof attr;
         attr.type = PERF_TYPE_SOFTWARE;
         attr.config = PERF_COUNT_SW_TASK_CLOCK;
         // Counting in user space only asks for less privilege, so the control run succeeds on
         // more machines.
         attr.exclude_kernel = 1;
         // This process (0), on whichever CPU it runs (-1), in no group (-1), with no flags.
         const long fd = ::syscall(SYS_perf_event_open, &attr, 0, -1, -1, 0);
         if (fd >= 0) ::close(static_cast<int>(fd));
         return fd;
       }},
      {"userfaultfd", [] {
         const long fd = ::syscall(SYS_userfaultfd, O_CLOEXEC | 1 /* UFFD_USER_MODE_ONLY */);
         if (fd >= 0) ::close(static_cast<int>(fd));
         return fd;
       }},
      {"add_key", [] { return ::syscall(SYS_add_key, "user", "mmplay", "1", 1, -2 /* the process's ring */); }},
      {"keyctl", [] { return ::syscall(SYS_keyctl, 0 /* KEYCTL_GET_KEYRING_ID */, -2, 1); }},
      {"personality", [] { return long{::personality(0x0040000 /* ADDR_NO_RANDOMIZE */)}; }},
  });
  // Asking for the persona changes nothing and stays allowed.
  EXPECT_EQ(inSandbox([] { return ::personality(0xffffffff) < 0 ? std::string("refused") : std::string(); }), "");
}

// The filter refuses a clone that makes a process, and threads come from the same family of calls.
// This checks that it tells the two apart.
TEST(Sandbox, ThreadsStillStart) {
  EXPECT_EQ(inSandbox([] {
              // A plain bool is enough, as join orders the thread's write before the read below.
              bool ran = false;
              std::thread([&] { ran = true; }).join();
              return ran ? std::string() : std::string("the thread did not run");
            }),
            "");
}

// A listening socket on the file system at `path`; -1 if it cannot be made.
int listenAt(const fs::path& path, sockaddr_un& address) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  address = {};
  address.sun_family = AF_UNIX;
  // Copies one byte less than the array holds; the last stays zero from the clearing above and
  // ends the string. A longer path would be cut.
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 4) != 0) return -1;
  return fd;
}

// Nobody has to accept: a connect to a listening socket succeeds as soon as there is room in its
// queue, which listenAt makes 4 long.
std::string connects(const sockaddr_un& address, const char* what) {
  const int u = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const bool done = u >= 0 && ::connect(u, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  // Saved before close can change it; if socket() failed, it is that call's error.
  const int error = errno;
  if (u >= 0) ::close(u);
  return done ? std::string() : std::string(what) + " did not connect: " + std::strerror(error);
}

TEST(Sandbox, TcpAndOtherProgramsSocketsAreRefusedTheSoundServersAndTheBusesConnect) {
  if (!callFilterAvailable()) GTEST_SKIP() << "the kernel has no seccomp filter, so socket families are not refused here";
  // A listener on each side, reachable before the sandbox, so only the sandbox refuses.
  const int tcp = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in inet{};
  inet.sin_family = AF_INET;
  inet.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t inetLength = sizeof inet;
  ASSERT_EQ(::bind(tcp, reinterpret_cast<sockaddr*>(&inet), sizeof inet), 0);
  ASSERT_EQ(::listen(tcp, 4), 0);
  // The bind asked for port 0, so the kernel chose one; this reads it back for the child to
  // connect to.
  ASSERT_EQ(::getsockname(tcp, reinterpret_cast<sockaddr*>(&inet), &inetLength), 0);
  const Place place(fs::temp_directory_path());
  // Laid out as a runtime directory with the sound server's socket at pulse/native. The child's
  // XDG_RUNTIME_DIR is pointed at it before the sandbox goes on.
  fs::create_directories(place.dir / "runtime" / "pulse");
  sockaddr_un otherAddress{}, serverAddress{};
  // Not named by the environment the child is given, so it stands for any other program's socket.
  const int other = listenAt(place.dir / "socket", otherAddress);
  const int server = listenAt(place.dir / "runtime" / "pulse" / "native", serverAddress);
  sockaddr_un busAddress{};
  const int bus = listenAt(place.dir / "bus", busAddress);
  ASSERT_GE(other, 0);
  ASSERT_GE(server, 0);
  ASSERT_GE(bus, 0);
  // The child must not take the listeners for a display reached over TCP.
  const std::string answer = inSandbox(
      [&] {
        // Collects every failure, so one run of the child reports them all.
        std::string failures;
        const int s = ::socket(AF_INET, SOCK_STREAM, 0);
        // Either outcome is a refusal: the socket cannot be made at all (EPERM), or it can but its
        // connect is turned down (EACCES).
        if (s >= 0) {
          failures += refused(::connect(s, reinterpret_cast<sockaddr*>(&inet), sizeof inet), EACCES, "TCP connect");
        } else {
          failures += refused(s, EPERM, "an AF_INET socket");
        }
        failures += refused(::socket(AF_INET6, SOCK_DGRAM, 0), EPERM, "an AF_INET6 socket");
        failures += refused(::socket(AF_NETLINK, SOCK_RAW, 0), EPERM, "an AF_NETLINK socket");
        failures += connects(serverAddress, "the sound server's socket");
        failures += connects(busAddress, "the session bus's socket");
        // Where the kernel can tell them apart, another program's socket is refused.
        if (childOutcome.landlockUnix) {
          // Making the socket is allowed, as the two connections above need it; the refusal has to
          // come from the connect.
          const int u = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
          failures += refused(::connect(u, reinterpret_cast<const sockaddr*>(&otherAddress), sizeof otherAddress), EACCES,
                              "another program's socket");
        } else {
          std::printf("sockets on the file system: not refused by this kernel (Landlock ABI %d)\n",
                      childOutcome.landlockAbi);
        }
        return failures;
      },
      [&] {
        ::close(tcp);
        ::setenv("XDG_RUNTIME_DIR", (place.dir / "runtime").c_str(), 1);
        ::unsetenv("PULSE_SERVER");
        ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (place.dir / "bus").string() + ",guid=0").c_str(), 1);
      });
  ::close(other);
  ::close(server);
  ::close(bus);
  ::close(tcp);
  EXPECT_EQ(answer, "");
}

TEST(SandboxSettings, OnByDefaultOffByFlagOrEnvironment) {
  struct Case {
    bool noSandbox, verboseSwitch;
    const char* env;  // MMPLAY_NO_SANDBOX, nullptr for unset
    bool enabled, verbose;
  };
  // The fourth and fifth rows show that "1" turns the sandbox off and "0" does not. The last shows
  // that the flag wins over "0", and the third that verbose holds even with the sandbox off.
  const Case cases[] = {
      {false, false, nullptr, true, false},
      {false, true, nullptr, true, true},
      {true, true, nullptr, false, true},
      {false, false, "1", false, false},
      {false, false, "0", true, false},
      {true, false, "0", false, false},
  };
  for (const Case& c : cases) {
    // Set or cleared on every round, so that neither the row before nor the caller's own
    // environment shows through. It has to come before settingsFrom, which takes only the two
    // switches as arguments.
    if (c.env) ::setenv("MMPLAY_NO_SANDBOX", c.env, 1);
    else ::unsetenv("MMPLAY_NO_SANDBOX");
    const sandbox::Settings settings = sandbox::settingsFrom(c.noSandbox, c.verboseSwitch);
    EXPECT_EQ(settings.enabled, c.enabled) << "--no-sandbox " << c.noSandbox << ", env " << (c.env ? c.env : "unset");
    EXPECT_EQ(settings.verbose, c.verbose);
  }
  ::unsetenv("MMPLAY_NO_SANDBOX");
}

}  // namespace
