// Writing a file whole or not at all, and only the file that was named.
//
// A file is written under a temporary name beside its target (a dot, its name, a dot and six
// characters), put on the disk, and renamed onto the target (or, for a file that several
// processes may make at once, linked onto it only if nothing has the name yet); the rename is
// then put on the disk too. A failure at any point leaves the target as it was and no
// temporary file behind.
//
// What the name reaches is what is written:
// - a symbolic link is followed, and its target written (beside the target, not the link);
// - an existing file keeps its permissions (and, where the process may give it, its owner);
// - a character device, a FIFO or a socket is written directly: it has no contents to keep
//   and no folder entry to replace, so there is no temporary file and no rename. A FIFO must
//   have a reader when it is opened. A format written by offset (TWriteOptions::seeks) needs a
//   regular file and refuses them;
// - refused: a block device, a regular file with more than one hard link (a new file in its
//   place would part it from its other names, and writing it in place is not whole or not at
//   all), and a file the process may not write.
// Nothing else is ever created or removed.
//
// Errors: every call returns 0 or the errno of its failure, and Reason() says it in words for
// the end of a message, "Cannot write 'PATH': <reason>": strerror(errno), or the writer's own
// words where it refuses a target. Callers keep their own message around it.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>

#include "platform/stop_signal.h"

namespace trelvash {

/// A file that could not be written; the message is "Cannot write '<path>': <reason>".
class EFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// Puts the entries of folder `dir` (a rename into it, say) on the disk. Returns 0, or the
/// errno of the failure; a file system that cannot sync a folder counts as done.
int SyncFolder(const std::string& dir);

/// `path` with the symbolic links of its last part followed (a relative link is read from the
/// link's folder): the path a write to `path` reaches, whether that exists or not. Returns 0
/// or the errno of the failure (ELOOP after 40 links).
int FollowLinks(const std::string& path, std::string& followed);

/// What a path names, to tell whether two paths name one file: an existing file by its
/// device and inode, a new one by its absolute path with its links, `.` and `..` resolved.
/// (An existing file's folder and name are those its links lead to; empty where they lead
/// to no name, as /dev/stdout to a pipe.)
struct TFileIdentity {
  bool exists = false;
  dev_t device = 0;
  ino_t inode = 0;
  std::string folder;  ///< the absolute, resolved folder the name is in
  std::string name;    ///< the last part of the path, its links followed

  bool SameFile(const TFileIdentity& other) const;
};

/// The identity of `path`; empty where it cannot be told (a missing folder, a path that ends
/// in a slash): a write to it fails anyway.
std::optional<TFileIdentity> IdentifyFile(const std::string& path);

class TDescriptorBuffer;

/// A buffered stream onto a descriptor that stays the caller's (standard output, say): it
/// writes in large blocks, remembers the first error (the stream goes bad), is not ended by
/// SIGPIPE, and once `stop` is set a write that waits on a reader that has stopped reading
/// gives up with EINTR rather than wait for ever. Flushed when it goes.
class TDescriptorStream : public std::ostream {
 public:
  TDescriptorStream(int fd, const TStopFlag* stop);
  ~TDescriptorStream() override;
  TDescriptorStream(const TDescriptorStream&) = delete;
  TDescriptorStream& operator=(const TDescriptorStream&) = delete;
  /// The errno of the first failed write, or 0.
  int Error() const;

 private:
  std::unique_ptr<TDescriptorBuffer> buffer_;
};

/// How a file is to be written.
struct TWriteOptions {
  /// The format is written by offset (it seeks and cuts back): a target that is not a
  /// regular file is refused with ESPIPE.
  bool seeks = false;
  /// The file will be committed with CommitIfAbsent: what has the name now is never written,
  /// so it is not looked at (no direct write, no refusal, a new file's permissions).
  bool onlyIfAbsent = false;
  /// When set and it becomes true, the writing fails with EINTR at its next block: a write
  /// that waits on a FIFO or socket whose reader has stopped reading gives up at the signal
  /// that set the flag, rather than wait for ever.
  const TStopFlag* stop = nullptr;
};

/// A file being written: under a temporary name in its target's folder, to be renamed onto
/// the target once complete, or directly into a device, FIFO or socket. Until Commit()
/// succeeds the temporary file is removed when the object goes.
class TTemporaryFile {
 public:
  TTemporaryFile();
  ~TTemporaryFile();
  TTemporaryFile(const TTemporaryFile&) = delete;
  TTemporaryFile& operator=(const TTemporaryFile&) = delete;

  /// Opens the file for `target` (see the top of this file): an empty temporary file with a
  /// plain new file's permissions, or the existing file's; or the device, FIFO or socket
  /// itself. A file created before by this object is removed first. Returns 0, or the errno
  /// of the failure (EISDIR for a target that is a folder, ENOENT for an empty one).
  int Create(const std::string& target, const TWriteOptions& options = {});
  /// The temporary file's path; empty before Create(), after Commit() and for a target
  /// written directly.
  const std::string& Path() const { return path_; }
  /// What is written: the target with its links followed.
  const std::string& Target() const { return target_; }
  /// Whether the target is a device, FIFO or socket, written directly.
  bool Direct() const { return direct_; }
  /// The open descriptor the file is written through (the temporary file, or the target
  /// written directly); -1 when none is open. The descriptor stays this object's.
  int Descriptor() const { return fd_; }
  /// A buffered stream onto Descriptor(), valid until Finish(). Its failures show in
  /// Finish() and Commit().
  std::ostream& Out();

  /// Hands on what the stream holds and puts the file on the disk (a file written directly:
  /// hands it on and closes it). Returns 0, or the errno of the failure (EIO for a stream
  /// that failed without one). Commit() does it when it has not been done.
  int Finish();
  /// Finishes the file and renames it onto the target, then puts the rename on the disk too,
  /// so that a crash leaves the old target or the whole new one. Returns 0, or the errno of
  /// the failure (EBADF when nothing is open).
  int Commit();
  /// Commit, but only if nothing has the target's name yet: the file is hard-linked onto the
  /// name, which fails when another process got there first; `existed` then tells so and the
  /// temporary file is removed. Where the file system has no hard links, the file is renamed
  /// onto the name if nothing is there (two processes racing there, the last one wins: read
  /// the target back to know). Returns 0 or the errno of the failure.
  int CommitIfAbsent(bool& existed);

  /// Why the latest call failed, for the end of a message.
  const std::string& Reason() const { return reason_; }

 private:
  void Release();
  int Fail(int error);
  int Fail(int error, std::string reason);
  int OpenDirect(const struct stat& info, const TWriteOptions& options);
  int CreateBeside(const struct stat* existing);

  std::string target_;
  std::string path_;
  int fd_ = -1;
  bool direct_ = false;
  bool finished_ = false;
  std::unique_ptr<TDescriptorBuffer> buffer_;
  std::unique_ptr<std::ostream> out_;  // goes before the buffer it writes into
  std::string reason_;
  const TStopFlag* stop_ = nullptr;
};

/// Writes `path` with `body`, which writes to the stream it is handed (and may throw: the
/// file is then not written, and the exception's message becomes the reason). Throws
/// EFileError for a folder that cannot be written to, a target that is a folder or that the
/// writer refuses, a full disk or any failed write.
void WriteFileAtomically(const std::string& path,
                         const std::function<void(std::ostream& out)>& body);

}  // namespace trelvash
