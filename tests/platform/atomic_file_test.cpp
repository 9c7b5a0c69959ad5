// Files written whole or not at all: the target appears only complete, an existing one is
// replaced in one step, and a failure at any point leaves the target as it was and no
// temporary file behind.
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>

#include "platform/atomic_file.h"
#include "tests/support/files.h"
#include "tests/support/scratch.h"

namespace trelvash {
namespace {

namespace fs = std::filesystem;

using testing_support::ReadFile;

// Runs file writing in a scratch folder, either in one call to WriteFileAtomically or step by step
// on a TTemporaryFile: Create, fill through Out or Path, then Commit. The one-call form reports
// failure by throwing EFileError, the stepwise form by returning an errno value, with 0 for
// success. Most tests end by comparing the folder's exact set of names, so a temporary left behind
// fails them even when the target is right. Targets that are no regular file are written in place
// or refused, and tests that write to a FIFO or socket must have its other end open before Create.
class AtomicFile : public testing_support::TScratchTest {};

// The WebAssembly build's files are Node's (emscripten's NODERAWFS): it makes no hard link
// and does not tell FIFOs, sockets and devices apart as a POSIX system does, so the tests of
// those kinds of target skip there.
#ifdef __EMSCRIPTEN__
#define SKIP_WITH_NODE_FILES() \
  GTEST_SKIP() << "no hard links, FIFOs, sockets or devices in Node's files"
#else
// Expands to an expression, so that the macro call with its semicolon is a plain statement here
// too. In the other branch GTEST_SKIP returns from the enclosing function, so the macro has to
// stand in the test body itself, ahead of whatever the platform lacks.
#define SKIP_WITH_NODE_FILES() static_cast<void>(0)
#endif

TEST_F(AtomicFile, WritesAndReplacesWhole) {
  WriteFileAtomically(Path("a.txt"), [](std::ostream& out) { out << "first"; });
  EXPECT_EQ(ReadFile(Path("a.txt")), "first");
  WriteFileAtomically(Path("a.txt"), [](std::ostream& out) { out << std::string(300000, 'x'); });
  EXPECT_EQ(ReadFile(Path("a.txt")), std::string(300000, 'x'));
  EXPECT_EQ(Files(), std::set<std::string>{"a.txt"});
  // A plain new file's permissions.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  // The mask can only be read by setting it, hence the pair of calls above. With a mask of 022 the
  // expected mode is 0666 & ~022 = 0644; a temporary left at a private mode such as 0600 would
  // fail here.
  EXPECT_EQ(static_cast<mode_t>(fs::status(Path("a.txt")).permissions()), 0666 & ~mask);
}

TEST_F(AtomicFile, AFailingWriterLeavesTheOldFileAndNoTemporary) {
  WriteFileAtomically(Path("a.txt"), [](std::ostream& out) { out << "old"; });
  try {
    // The exception comes after bytes have already gone into the stream, so a writer working on
    // the target itself would have lost "old" by then.
    WriteFileAtomically(Path("a.txt"), [](std::ostream& out) {
      out << "half";
      throw std::runtime_error("the writer gave up");
    });
    FAIL() << "no error";
  } catch (const EFileError& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot write '" + Path("a.txt") + "': the writer gave up");
  }
  EXPECT_EQ(ReadFile(Path("a.txt")), "old");
  EXPECT_EQ(Files(), std::set<std::string>{"a.txt"});
}

TEST_F(AtomicFile, AFailedStreamIsAnError) {
  // This writer returns normally and leaves only badbit behind, so the stream's state has to be
  // checked after the callback. With no earlier file, an empty folder shows that neither target
  // nor temporary stayed.
  EXPECT_THROW(
      WriteFileAtomically(Path("b.txt"), [](std::ostream& out) { out.setstate(std::ios::badbit); }),
      EFileError);
  EXPECT_TRUE(Files().empty());
}

TEST_F(AtomicFile, UnwritableTargetsAreRefusedWithTheirName) {
  fs::create_directory(root_ / "dir");
  // Three different refusals: the name is a folder, its parent folder does not exist, or there is
  // no name at all.
  for (const std::string& target : {Path("dir"), Path("missing/a.txt"), std::string()}) {
    try {
      WriteFileAtomically(target, [](std::ostream& out) { out << "x"; });
      FAIL() << target;
    } catch (const EFileError& e) {
      EXPECT_NE(std::string(e.what()).find("Cannot write"), std::string::npos) << e.what();
      if (!target.empty()) {
        EXPECT_NE(std::string(e.what()).find("'" + target + "'"), std::string::npos);
      }
    }
  }
  EXPECT_EQ(Files(), std::set<std::string>{"dir"});
  // A temporary placed inside the folder that was named as target would escape the check of the
  // outer names, so the inside is looked at too.
  EXPECT_TRUE(fs::is_empty(root_ / "dir"));
}

// --- a temporary file committed by its owner (the batch runner opens its outputs up front
// and renames them all at the end) ---------------------------------------------------------

TEST_F(AtomicFile, ATemporaryFileBecomesTheTargetOnlyWhenCommitted) {
  WriteFileAtomically(Path("a.txt"), [](std::ostream& out) { out << "old"; });
  {
    // The inner block ends this object's life without a commit, so its destructor has to remove
    // the temporary.
    TTemporaryFile temp;
    ASSERT_EQ(temp.Create(Path("a.txt")), 0);
    ASSERT_NE(temp.Path(), Path("a.txt"));
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes it, so
    // the bytes are in the temporary before the next line reads the target.
    std::ofstream(temp.Path()) << "new";
    EXPECT_EQ(ReadFile(Path("a.txt")), "old");
    // Target and temporary lie in the same folder, hence on one file system, where a rename can
    // replace the target in one step.
    EXPECT_EQ(Files().size(), 2u);
  }  // dropped uncommitted
  EXPECT_EQ(ReadFile(Path("a.txt")), "old");
  EXPECT_EQ(Files(), std::set<std::string>{"a.txt"});

  TTemporaryFile temp;
  ASSERT_EQ(temp.Create(Path("a.txt")), 0);
  std::ofstream(temp.Path()) << "new";
  ASSERT_EQ(temp.Commit(), 0);
  // The temporary name no longer exists after the rename, and the object gives it up, so its
  // destructor has nothing left to remove.
  EXPECT_TRUE(temp.Path().empty());
  EXPECT_EQ(ReadFile(Path("a.txt")), "new");
  EXPECT_EQ(Files(), std::set<std::string>{"a.txt"});
}

TEST_F(AtomicFile, ATemporaryFileCreatedAgainLeavesNoEarlierOne) {
  TTemporaryFile temp;
  ASSERT_EQ(temp.Create(Path("a.txt")), 0);
  // The second Create has to drop the temporary made for a.txt and take b.txt as the new target.
  // The commit then produces b.txt alone.
  ASSERT_EQ(temp.Create(Path("b.txt")), 0);
  ASSERT_EQ(temp.Commit(), 0);
  EXPECT_EQ(Files(), std::set<std::string>{"b.txt"});
  EXPECT_EQ(temp.Commit(), EBADF);  // nothing left to commit
}

TEST_F(AtomicFile, ATemporaryFileForAnUnwritableTargetIsItsErrno) {
  fs::create_directory(root_ / "dir");
  const struct {
    std::string target;
    int error;
  } cases[] = {
      {Path("dir"), EISDIR},
      {Path("missing/a.txt"), ENOENT},
      {std::string(), ENOENT},
  };
  for (const auto& c : cases) {
    TTemporaryFile temp;
    EXPECT_EQ(temp.Create(c.target), c.error) << c.target;
    // After a refused Create the path is empty, so a caller cannot go on to open a name that was
    // never made.
    EXPECT_TRUE(temp.Path().empty()) << c.target;
  }
  EXPECT_EQ(Files(), std::set<std::string>{"dir"});
  EXPECT_TRUE(fs::is_empty(root_ / "dir"));
}

TEST_F(AtomicFile, SyncingAFolderNeedsAFolder) {
  WriteFileAtomically(Path("a.txt"), [](std::ostream& out) { out << "x"; });
  // A rename lasts through a crash only once the folder holding the name is synced, which is why
  // this works on folders. A regular file is refused with ENOTDIR rather than being synced itself.
  EXPECT_EQ(SyncFolder(root_.string()), 0);
  EXPECT_EQ(SyncFolder("."), 0);
  EXPECT_EQ(SyncFolder(Path("missing")), ENOENT);
  EXPECT_EQ(SyncFolder(Path("a.txt")), ENOTDIR);
}

// --- what the name reaches is what is written ---------------------------------------------------

mode_t ModeOf(const std::string& path) {
  struct stat info {};
  // lstat looks at the name itself, so a symbolic link is reported as a link and not as its
  // target. The result holds the kind of file as well as the permissions, so callers mask with
  // 07777 to compare modes. On failure 0 comes back, which matches none of the S_IS tests.
  return ::lstat(path.c_str(), &info) == 0 ? info.st_mode : 0;
}

TEST_F(AtomicFile, AnExistingFileKeepsItsMode) {
  // These modes cannot all come from 0666 and one umask: 0755 has execute bits, and 0604 lets
  // others read but not the group. The mode must therefore be taken from the old file.
  for (const mode_t mode : {0600, 0640, 0755, 0604}) {
    ASSERT_TRUE(testing_support::WriteFile(Path("a.txt"), "old"));
    ASSERT_EQ(::chmod(Path("a.txt").c_str(), mode), 0);
    WriteFileAtomically(Path("a.txt"), [](std::ostream& out) { out << "new"; });
    EXPECT_EQ(ModeOf(Path("a.txt")) & 07777, mode) << std::oct << mode;
    EXPECT_EQ(ReadFile(Path("a.txt")), "new");
  }
  EXPECT_EQ(Files(), std::set<std::string>{"a.txt"});
}

TEST_F(AtomicFile, ALinkIsFollowedAndItsTargetWrittenBesideIt) {
  fs::create_directory(root_ / "sub");
  ASSERT_TRUE(testing_support::WriteFile(Path("sub/real.txt"), "old"));
  ASSERT_EQ(::chmod(Path("sub/real.txt").c_str(), 0600), 0);
  fs::create_symlink("sub/real.txt", root_ / "relative");  // read from the link's folder
  // A link to a link: chain leads by an absolute path to relative, which leads by a relative path
  // to sub/real.txt. Resolving must go on until it reaches something that is no link.
  fs::create_symlink(root_ / "relative", root_ / "chain");
  // The link's target does not exist yet but its folder does, so writing through the link creates
  // sub/new.txt.
  fs::create_symlink("sub/new.txt", root_ / "dangling");
  WriteFileAtomically(Path("chain"), [](std::ostream& out) { out << "through two links"; });
  WriteFileAtomically(Path("dangling"), [](std::ostream& out) { out << "made"; });
  EXPECT_EQ(ReadFile(Path("sub/real.txt")), "through two links");
  EXPECT_EQ(ModeOf(Path("sub/real.txt")) & 07777, 0600u);
  EXPECT_EQ(ReadFile(Path("sub/new.txt")), "made");
  // A rename onto the link's own name would have put a regular file in place of the link.
  for (const char* link : {"relative", "chain", "dangling"}) {
    EXPECT_TRUE(S_ISLNK(ModeOf(Path(link)))) << link;
  }
  EXPECT_EQ(Files(), (std::set<std::string>{"chain", "dangling", "relative", "sub"}));
  // The new content is prepared in sub, beside the real file, so a leftover temporary would be
  // listed here and not in the outer folder.
  EXPECT_EQ(testing_support::FileNames(root_ / "sub"),
            (std::set<std::string>{"new.txt", "real.txt"}));
}

TEST_F(AtomicFile, ALoopOfLinksIsRefused) {
  fs::create_symlink("b", root_ / "a");
  fs::create_symlink("a", root_ / "b");
  TTemporaryFile file;
  // Following a to b and back to a never ends, so resolving must give up with ELOOP. Both links
  // are still there afterwards.
  EXPECT_EQ(file.Create(Path("a")), ELOOP);
  EXPECT_EQ(Files(), (std::set<std::string>{"a", "b"}));
}

TEST_F(AtomicFile, AFileWithTwoHardLinksIsRefusedAndKept) {
  SKIP_WITH_NODE_FILES();
  ASSERT_TRUE(testing_support::WriteFile(Path("a.txt"), "shared"));
  fs::create_hard_link(root_ / "a.txt", root_ / "b.txt");
  TTemporaryFile file;
  // A rename gives a.txt a new file while b.txt keeps the old one, so the two names would no
  // longer share their content. The refusal comes at Create, before any content is written, and
  // holds for either name, as the write to b.txt shows.
  EXPECT_EQ(file.Create(Path("a.txt")), EMLINK);
  EXPECT_EQ(file.Reason(), "it has 2 hard links, and a new file in its place would part them");
  EXPECT_THROW(WriteFileAtomically(Path("b.txt"), [](std::ostream& out) { out << "x"; }),
               EFileError);
  EXPECT_EQ(fs::hard_link_count(root_ / "a.txt"), 2u);
  EXPECT_EQ(ReadFile(Path("b.txt")), "shared");
  EXPECT_EQ(Files(), (std::set<std::string>{"a.txt", "b.txt"}));
}

TEST_F(AtomicFile, AReadOnlyFileIsWrittenOnlyByWhoMayWriteIt) {
  ASSERT_TRUE(testing_support::WriteFile(Path("a.txt"), "old"));
  ASSERT_EQ(::chmod(Path("a.txt").c_str(), 0444), 0);
  // Root may write any file; anyone else is refused, as the shell refuses `> a.txt`.
  const bool mayWrite = ::access(Path("a.txt").c_str(), W_OK) == 0;
  TTemporaryFile file;
  const int error = file.Create(Path("a.txt"));
  // Renaming over a file needs write permission on the folder, not on the file, so without a check
  // of its own Create would let a read-only file be replaced.
  if (mayWrite) {
    ASSERT_EQ(error, 0);
    file.Out() << "new";
    ASSERT_EQ(file.Commit(), 0);
    EXPECT_EQ(ReadFile(Path("a.txt")), "new");
  } else {
    EXPECT_EQ(error, EACCES);
    EXPECT_EQ(ReadFile(Path("a.txt")), "old");
  }
  // Holds in both branches: a refused file is untouched, and a replaced one passes its read-only
  // mode on to the new file.
  EXPECT_EQ(ModeOf(Path("a.txt")) & 07777, 0444u);
  EXPECT_EQ(Files(), std::set<std::string>{"a.txt"});
}

TEST_F(AtomicFile, AStreamWritesThroughTheDescriptorAndFinishesApartFromTheCommit) {
  TTemporaryFile file;
  ASSERT_EQ(file.Create(Path("a.txt")), 0);
  ASSERT_GE(file.Descriptor(), 0);
  file.Out() << std::string(200000, 'y');
  // Finish writes out what is buffered and closes the descriptor, so errors of the content show up
  // here. The later Commit still has to give the file its final name.
  ASSERT_EQ(file.Finish(), 0);
  EXPECT_EQ(file.Descriptor(), -1);
  EXPECT_FALSE(fs::exists(Path("a.txt")));  // on the disk, under its temporary name
  EXPECT_EQ(ReadFile(file.Path()), std::string(200000, 'y'));
  ASSERT_EQ(file.Commit(), 0);
  EXPECT_EQ(ReadFile(Path("a.txt")), std::string(200000, 'y'));
  EXPECT_EQ(Files(), std::set<std::string>{"a.txt"});
}

// --- commit only if absent (processes making one shared file at once) ---------------------------

TEST_F(AtomicFile, CommitIfAbsentPlacesTheFirstFileAndLeavesAnyLaterOne) {
  SKIP_WITH_NODE_FILES();
  TWriteOptions ifAbsent;
  ifAbsent.onlyIfAbsent = true;
  TTemporaryFile first;
  TTemporaryFile second;
  // Both temporaries are made while the target is still absent, as two processes racing for it
  // would do, so the decision can fall only at the commit.
  ASSERT_EQ(first.Create(Path("shared.txt"), ifAbsent), 0);
  ASSERT_EQ(second.Create(Path("shared.txt"), ifAbsent), 0);
  first.Out() << "first";
  second.Out() << "second";
  // Starts as true so that the first commit has to clear it; an output left unset would fail the
  // next check.
  bool existed = true;
  ASSERT_EQ(first.CommitIfAbsent(existed), 0);
  EXPECT_FALSE(existed);
  // Losing the race is no error: the call returns 0, tells of the earlier file through the flag,
  // and drops its own temporary.
  ASSERT_EQ(second.CommitIfAbsent(existed), 0);
  EXPECT_TRUE(existed);
  EXPECT_EQ(ReadFile(Path("shared.txt")), "first");
  // A file placed by hard link keeps a count of 2 until its temporary name is removed, so 1 shows
  // that this was done.
  EXPECT_EQ(fs::hard_link_count(root_ / "shared.txt"), 1u);
  EXPECT_EQ(Files(), std::set<std::string>{"shared.txt"});
}

TEST_F(AtomicFile, CommitIfAbsentLooksAtNothingThatHasTheName) {
  SKIP_WITH_NODE_FILES();
  // A file with two names is never written by a commit that only places an absent file.
  ASSERT_TRUE(testing_support::WriteFile(Path("shared.txt"), "there"));
  fs::create_hard_link(root_ / "shared.txt", root_ / "other.txt");
  TWriteOptions ifAbsent;
  ifAbsent.onlyIfAbsent = true;
  TTemporaryFile file;
  // Without onlyIfAbsent, Create refuses such a file with EMLINK. Here it succeeds, because the
  // existing file will not be replaced whatever its links are.
  ASSERT_EQ(file.Create(Path("shared.txt"), ifAbsent), 0);
  file.Out() << "mine";
  bool existed = false;
  ASSERT_EQ(file.CommitIfAbsent(existed), 0);
  EXPECT_TRUE(existed);
  EXPECT_EQ(ReadFile(Path("shared.txt")), "there");
  EXPECT_EQ(Files(), (std::set<std::string>{"other.txt", "shared.txt"}));
}

// --- devices, FIFOs and sockets: written directly ------------------------------------------------

TEST_F(AtomicFile, AFifoWithAReaderIsWrittenDirectly) {
#ifdef __EMSCRIPTEN__
  // The reader or writer is a second thread, which the WebAssembly build has not.
  GTEST_SKIP() << "no second thread in this build";
#endif
  ASSERT_EQ(::mkfifo(Path("fifo").c_str(), 0644), 0);
  // O_NONBLOCK lets the reading end open at once although there is no writer yet. It must be open
  // before Create, which otherwise fails with ENXIO.
  const int reader = ::open(Path("fifo").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  TTemporaryFile file;
  ASSERT_EQ(file.Create(Path("fifo")), 0);
  EXPECT_TRUE(file.Direct());
  EXPECT_TRUE(file.Path().empty());
  // Read only once the writer is there: before, a read finds the end of the FIFO at once.
  std::string got;
  std::thread drain([&] {
    ::fcntl(reader, F_SETFL, 0);
    char block[4096];
    // Reading blocks again from here on, and the loop ends only when read returns 0, that is, when
    // the last writer has closed the FIFO. A failed read is simply tried again.
    for (ssize_t n; (n = ::read(reader, block, sizeof block)) != 0;) {
      if (n > 0) got.append(block, static_cast<std::size_t>(n));
    }
  });
  const std::string text(300000, 'z');  // more than a pipe holds
  file.Out() << text;
  // Commit has to close the writing end, since the drain thread waits for the end of the FIFO and
  // the join would otherwise hang.
  EXPECT_EQ(file.Commit(), 0);
  drain.join();
  ::close(reader);
  EXPECT_EQ(got, text);
  EXPECT_TRUE(S_ISFIFO(ModeOf(Path("fifo"))));
  EXPECT_EQ(Files(), std::set<std::string>{"fifo"});
}

TEST_F(AtomicFile, AFifoWithoutAReaderIsRefusedAtOnce) {
  SKIP_WITH_NODE_FILES();
  ASSERT_EQ(::mkfifo(Path("fifo").c_str(), 0644), 0);
  TTemporaryFile file;
  // An ordinary open for writing would block here until a reader came. A non-blocking open returns
  // ENXIO at once.
  EXPECT_EQ(file.Create(Path("fifo")), ENXIO);
  EXPECT_EQ(file.Reason(), "it is a FIFO that no process reads");
  EXPECT_EQ(Files(), std::set<std::string>{"fifo"});
}

TEST_F(AtomicFile, AFifoWhoseReaderLeavesIsAnErrorNotTheEndOfTheProcess) {
  SKIP_WITH_NODE_FILES();
  ASSERT_EQ(::mkfifo(Path("fifo").c_str(), 0644), 0);
  const int reader = ::open(Path("fifo").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  TTemporaryFile file;
  ASSERT_EQ(file.Create(Path("fifo")), 0);
  ::close(reader);
  file.Out() << std::string(300000, 'z');  // SIGPIPE would end this test program
  // The reader left after Create had succeeded, so the failure first arises while writing and is
  // carried through to the commit's result.
  EXPECT_EQ(file.Commit(), EPIPE);
  sigset_t pending;
  ::sigpending(&pending);
  // Blocking SIGPIPE around the write is not enough: the signal would stay pending and end the
  // process once it was unblocked.
  EXPECT_EQ(::sigismember(&pending, SIGPIPE), 0);  // taken, not left for later
}

// Does nothing, but must be installed: by default SIGUSR1 ends the process, whereas a handled
// signal makes a blocked write return with EINTR.
extern "C" void OnWake(int) {}

TEST_F(AtomicFile, AWriteWaitingOnAFifoNobodyReadsGivesUpAtAStopSignal) {
#ifdef __EMSCRIPTEN__
  // The reader or writer is a second thread, which the WebAssembly build has not.
  GTEST_SKIP() << "no second thread in this build";
#endif
  ASSERT_EQ(::mkfifo(Path("fifo").c_str(), 0644), 0);
  const int reader = ::open(Path("fifo").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  // A handler that does not restart what it breaks, as the programs' stop handler.
  struct sigaction wake {};
  struct sigaction old {};
  wake.sa_handler = OnWake;
  sigemptyset(&wake.sa_mask);
  ASSERT_EQ(::sigaction(SIGUSR1, &wake, &old), 0);
  TStopFlag stop{false};
  TWriteOptions options;
  options.stop = &stop;
  TTemporaryFile file;
  ASSERT_EQ(file.Create(Path("fifo"), options), 0);
  // -1 stands for a writer still at work, as Commit returns 0 or a positive errno value. It is
  // atomic because the main thread polls it.
  std::atomic<int> result{-1};
  std::thread writer([&] {
    file.Out() << std::string(300000, 'z');  // more than the pipe holds: the write waits
    result = file.Commit();
  });
  int queued = 0;
  // FIONREAD tells how many bytes wait in the FIFO. A Linux pipe holds 65536 by default, so at
  // 60000 of the 300000 bytes the writer is about to block or already has.
  while (::ioctl(reader, FIONREAD, &queued) == 0 && queued < 60000) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // The flag first, then the signal that breaks the wait (sent until the writer has ended).
  stop = true;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // One signal could arrive just before the write begins to wait and be used up without breaking
  // anything, so it is repeated every 10 ms, for at most 30 seconds.
  while (result == -1 && std::chrono::steady_clock::now() < deadline) {
    ::pthread_kill(writer.native_handle(), SIGUSR1);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // A writer that went on waiting is let go, to fail here rather than hang.
  char block[4096];
  // Emptying the FIFO lets a stuck write run to its end, so the thread can be joined and the
  // result, no longer EINTR, fails the check below. The reader is still non-blocking, so an empty
  // FIFO gives -1 and a short sleep.
  while (result == -1) {
    if (::read(reader, block, sizeof block) <= 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  writer.join();
  ::sigaction(SIGUSR1, &old, nullptr);
  ::close(reader);
  EXPECT_EQ(result, EINTR);
  EXPECT_TRUE(S_ISFIFO(ModeOf(Path("fifo"))));
  EXPECT_EQ(Files(), std::set<std::string>{"fifo"});
}

TEST_F(AtomicFile, ASocketIsWrittenDirectly) {
  SKIP_WITH_NODE_FILES();
  const std::string path = Path("sock");
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The address field has a fixed size and must also take the closing zero byte, so a path exactly
  // as long as the field is already too long. The copy below takes size + 1 bytes for that reason.
  if (path.size() >= sizeof address.sun_path) GTEST_SKIP() << "the scratch path is too long";
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int server = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(server, 0);
  ASSERT_EQ(::bind(server, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  // A stream connection completes as soon as it is queued on a listening socket. This lets one
  // thread connect, write and commit before it calls accept.
  ASSERT_EQ(::listen(server, 1), 0);
  TTemporaryFile file;
  ASSERT_EQ(file.Create(path), 0);
  EXPECT_TRUE(file.Direct());
  file.Out() << "over the socket";
  ASSERT_EQ(file.Commit(), 0);
  const int peer = ::accept(server, nullptr, nullptr);
  ASSERT_GE(peer, 0);
  char got[64] = {};
  // "over the socket" is 15 bytes. MSG_WAITALL asks for all 64, so the call returns 15 only
  // because the commit has closed the sending side. The rest of the zeroed array ends the string
  // for the comparison after it.
  EXPECT_EQ(::recv(peer, got, sizeof got, MSG_WAITALL), 15);
  EXPECT_STREQ(got, "over the socket");
  ::close(peer);
  ::close(server);
  EXPECT_EQ(Files(), std::set<std::string>{"sock"});
}

/// Makes a device node in the scratch folder: root may (it skips otherwise).
bool MakeDevice(const std::string& path, mode_t type, unsigned major, unsigned minor) {
  // The umask still applies to the 0666, as with any new file. Missing rights show up as false, on
  // which the callers skip their test.
  return ::mknod(path.c_str(), type | 0666, makedev(major, minor)) == 0;
}

TEST_F(AtomicFile, ACharacterDeviceIsWrittenDirectlyAndItsErrorsReported) {
  SKIP_WITH_NODE_FILES();
  if (!MakeDevice(Path("null"), S_IFCHR, 1, 3) || !MakeDevice(Path("full"), S_IFCHR, 1, 7)) {
    GTEST_SKIP() << "no device nodes can be made here (not root)";
  }
  WriteFileAtomically(Path("null"), [](std::ostream& out) { out << "gone"; });
  try {
    WriteFileAtomically(Path("full"), [](std::ostream& out) { out << "no room"; });
    FAIL() << "no error";
  } catch (const EFileError& e) {
    // The device accepts the open and fails the write with ENOSPC, and the system's text for it
    // must come through unchanged after the target's name.
    EXPECT_EQ(std::string(e.what()),
              "Cannot write '" + Path("full") + "': " + std::strerror(ENOSPC));
  }
  // Still character devices: a temporary renamed over them would have left regular files.
  EXPECT_TRUE(S_ISCHR(ModeOf(Path("null"))));
  EXPECT_TRUE(S_ISCHR(ModeOf(Path("full"))));
  EXPECT_EQ(Files(), (std::set<std::string>{"full", "null"}));
}

TEST_F(AtomicFile, AFormatThatSeeksRefusesAnythingButARegularFile) {
  SKIP_WITH_NODE_FILES();
  ASSERT_EQ(::mkfifo(Path("fifo").c_str(), 0644), 0);
  const int reader = ::open(Path("fifo").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  TWriteOptions seeks;
  seeks.seeks = true;
  TTemporaryFile file;
  // A reader is open, so the FIFO could be written. The refusal rests only on its kind, which
  // cannot seek.
  EXPECT_EQ(file.Create(Path("fifo"), seeks), ESPIPE);
  EXPECT_EQ(file.Reason(), "it is a FIFO, and this format is written into a regular file");
  // The refusal leaves the object usable, and a name that does not exist yet counts as a regular
  // file to be made.
  EXPECT_EQ(file.Create(Path("plain"), seeks), 0);
  ::close(reader);
}

TEST_F(AtomicFile, ABlockDeviceIsRefused) {
  SKIP_WITH_NODE_FILES();
  if (!MakeDevice(Path("disk"), S_IFBLK, 7, 0)) GTEST_SKIP() << "no device nodes (not root)";
  TTemporaryFile file;
  EXPECT_EQ(file.Create(Path("disk")), ENOTSUP);
  EXPECT_EQ(file.Reason(), "it is a block device");
  EXPECT_TRUE(S_ISBLK(ModeOf(Path("disk"))));
  EXPECT_EQ(Files(), std::set<std::string>{"disk"});
}

// --- which paths name one file ------------------------------------------------------------------

TEST_F(AtomicFile, PathsNameOneFileAfterLinksDotsAndDotDots) {
  fs::create_directory(root_ / "sub");
  ASSERT_TRUE(testing_support::WriteFile(Path("a.txt"), "x"));
  fs::create_symlink("a.txt", root_ / "link");
  fs::create_symlink("sub", root_ / "dirlink");
  fs::create_symlink("sub/new.txt", root_ / "dangling");
  // IdentifyFile returns an empty optional when it cannot place a path, and such a path counts as
  // the same as nothing, not even itself.
  const auto same = [](const std::string& a, const std::string& b) {
    const auto x = IdentifyFile(a);
    const auto y = IdentifyFile(b);
    return x && y && x->SameFile(*y);
  };
  EXPECT_TRUE(same(Path("a.txt"), Path("link")));
  EXPECT_TRUE(same(Path("a.txt"), Path("sub/../a.txt")));
  // sub/new.txt is never created in this test, so there is no file to compare: the identity has to
  // come from its folder and its last name.
  EXPECT_TRUE(same(Path("sub/new.txt"), Path("dangling")));
  EXPECT_TRUE(same(Path("sub/new.txt"), Path("dirlink/new.txt")));
  EXPECT_TRUE(same(Path("sub/new.txt"), Path("./sub/./new.txt")));
  EXPECT_FALSE(same(Path("a.txt"), Path("sub/new.txt")));
  // Two absent files in one folder are told apart by name alone.
  EXPECT_FALSE(same(Path("sub/new.txt"), Path("sub/other.txt")));
  // With the parent folder missing there is nothing to tie the name to, so no identity is given
  // rather than a guess from the text of the path.
  EXPECT_FALSE(IdentifyFile(Path("missing/new.txt")).has_value());
  EXPECT_FALSE(IdentifyFile("").has_value());
}

}  // namespace
}  // namespace trelvash
