#include "platform/atomic_file.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <streambuf>
#include <vector>

namespace trelvash {

namespace {

// The stream writes in blocks of this size.
constexpr std::size_t kBlockBytes = 1 << 16;
// Links followed before giving up, as the kernel does.
constexpr int kMaxLinks = 40;
// Names tried for a temporary file before giving up.
constexpr int kNameTries = 100;

std::string Failure(const std::string& path, const std::string& reason) {
  return "Cannot write '" + path + "': " + reason;
}

/// The folder part of `path` with its slash ("dir/"), or "" for a name alone.
std::string FolderPart(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

/// The folder `path` is in, as a path to open: ".", "/" or "dir".
std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

/// Six characters for a temporary name, as mkstemp makes them.
std::string RandomLetters() {
  static constexpr char kLetters[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char bytes[6];
  if (::getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
    // No entropy yet (early boot): the clock, the process and a counter differ enough, and a
    // name that is taken is only tried again.
    static std::atomic<std::uint64_t> counter{0};
    std::uint64_t x =
        static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
        (static_cast<std::uint64_t>(::getpid()) << 32) ^ counter.fetch_add(1);
    for (unsigned char& b : bytes) {
      x ^= x >> 33;
      x *= 0xff51afd7ed558ccdULL;
      b = static_cast<unsigned char>(x >> 56);
    }
  }
  std::string letters(sizeof bytes, 'X');
  for (std::size_t i = 0; i < sizeof bytes; ++i) letters[i] = kLetters[bytes[i] % 62];
  return letters;
}

const char* KindOf(mode_t mode) {
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  return "no regular file";
}

}  // namespace

// --- paths ----------------------------------------------------------------------------------

int SyncFolder(const std::string& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  const int status = ::fsync(fd) == 0 ? 0 : errno;
  ::close(fd);
  // Some file systems cannot sync a folder; the rename is then as safe as they make it.
  return status == EINVAL ? 0 : status;
}

int FollowLinks(const std::string& path, std::string& followed) {
  followed = path;
  for (int links = 0;; ++links) {
    struct stat info {};
    // A name that cannot be looked at is no link; whoever opens it reports why.
    if (::lstat(followed.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return 0;
    if (links == kMaxLinks) return ELOOP;
    std::string link(info.st_size > 0 ? static_cast<std::size_t>(info.st_size) + 1 : PATH_MAX,
                     '\0');
    ssize_t n = 0;
    for (;;) {
      n = ::readlink(followed.c_str(), link.data(), link.size());
      if (n < 0) return errno;
      if (static_cast<std::size_t>(n) < link.size()) break;
      link.resize(link.size() * 2);  // the link grew since it was looked at
    }
    link.resize(static_cast<std::size_t>(n));
    if (link.empty()) return ENOENT;
    followed = link.front() == '/' ? link : FolderPart(followed) + link;
  }
}

bool TFileIdentity::SameFile(const TFileIdentity& other) const {
  if (exists != other.exists) return false;
  if (exists) return device == other.device && inode == other.inode;
  return folder == other.folder && name == other.name;
}

std::optional<TFileIdentity> IdentifyFile(const std::string& path) {
  if (path.empty()) return std::nullopt;
  TFileIdentity identity;
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0) {
    identity.exists = true;
    identity.device = info.st_dev;
    identity.inode = info.st_ino;
  }
  std::string followed;
  if (FollowLinks(path, followed) != 0) {
    if (identity.exists) return identity;
    return std::nullopt;
  }
  identity.name = NameOf(followed);
  if (identity.name == "." || identity.name == "..") identity.name.clear();
  if (char* real = ::realpath(FolderOf(followed).c_str(), nullptr)) {
    identity.folder = real;
    std::free(real);
  }
  if (!identity.exists && (identity.folder.empty() || identity.name.empty())) return std::nullopt;
  return identity;
}

// --- the stream -----------------------------------------------------------------------------

/// A stream buffer that writes to a file descriptor in large blocks and remembers the first
/// error. On a FIFO or a socket whose reader has gone the write fails with EPIPE; the
/// process is not ended by SIGPIPE.
class TDescriptorBuffer final : public std::streambuf {
 public:
  TDescriptorBuffer(int fd, bool pipe, bool socket, const TStopFlag* stop)
      : fd_(fd), pipe_(pipe), socket_(socket), stop_(stop), block_(kBlockBytes) {
    setp(block_.data(), block_.data() + block_.size());
  }
  int Error() const { return error_; }

 protected:
  int_type overflow(int_type c) override {
    if (!Drain()) return traits_type::eof();
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
      *pptr() = traits_type::to_char_type(c);
      pbump(1);
    }
    return traits_type::not_eof(c);
  }
  int sync() override { return Drain() ? 0 : -1; }

 private:
  bool Drain() {
    if (error_ != 0) return false;
    const std::size_t size = static_cast<std::size_t>(pptr() - pbase());
    if (size > 0) {
      error_ = pipe_ ? WriteQuietly(pbase(), size) : WriteAll(pbase(), size);
      if (error_ != 0) return false;
    }
    setp(block_.data(), block_.data() + block_.size());
    return true;
  }

  int WriteAll(const char* p, std::size_t left) const {
    while (left > 0) {
      // A signal that asks to stop breaks a write that waits (the handler does not restart
      // it). From then on only what the descriptor takes without waiting is written: a
      // file or a terminal takes it all, a pipe or a socket that says it is ready takes
      // PIPE_BUF bytes; a reader that has stopped reading is not waited for.
      std::size_t chunk = left;
      if (stop_ != nullptr && stop_->load()) {
        pollfd ready{fd_, POLLOUT, 0};
        if (::poll(&ready, 1, 0) != 1 || (ready.revents & POLLOUT) == 0) return EINTR;
        chunk = std::min<std::size_t>(left, PIPE_BUF);
      }
      const ssize_t n = socket_ ? ::send(fd_, p, chunk, MSG_NOSIGNAL) : ::write(fd_, p, chunk);
      if (n < 0) {
        if (errno == EINTR) continue;
        return errno;
      }
      if (n == 0) return EIO;
      p += n;
      left -= static_cast<std::size_t>(n);
    }
    return 0;
  }

  /// WriteAll with SIGPIPE held back in this thread, and taken if the write raised it.
  int WriteQuietly(const char* p, std::size_t size) const {
    sigset_t pipe;
    sigset_t old;
    sigset_t pending;
    ::sigemptyset(&pipe);
    ::sigaddset(&pipe, SIGPIPE);
    ::sigpending(&pending);
    const bool wasPending = ::sigismember(&pending, SIGPIPE) == 1;
    ::pthread_sigmask(SIG_BLOCK, &pipe, &old);
    const int error = WriteAll(p, size);
    if (error == EPIPE && !wasPending) {
      const timespec now{0, 0};
      while (::sigtimedwait(&pipe, nullptr, &now) < 0 && errno == EINTR) {
      }
    }
    ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
    return error;
  }

  int fd_;
  bool pipe_;
  bool socket_;
  const TStopFlag* stop_;
  std::vector<char> block_;
  int error_ = 0;
};

TDescriptorStream::TDescriptorStream(int fd, const TStopFlag* stop) : std::ostream(nullptr) {
  struct stat info {};
  const bool known = ::fstat(fd, &info) == 0;
  buffer_ = std::make_unique<TDescriptorBuffer>(fd, known && S_ISFIFO(info.st_mode),
                                                known && S_ISSOCK(info.st_mode), stop);
  rdbuf(buffer_.get());
}

TDescriptorStream::~TDescriptorStream() {
  flush();
}

int TDescriptorStream::Error() const {
  return buffer_->Error();
}

// --- the file -------------------------------------------------------------------------------

TTemporaryFile::TTemporaryFile() = default;

TTemporaryFile::~TTemporaryFile() {
  Release();
}

void TTemporaryFile::Release() {
  out_.reset();
  buffer_.reset();
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!path_.empty()) ::unlink(path_.c_str());
  path_.clear();
  direct_ = false;
  finished_ = false;
}

int TTemporaryFile::Fail(int error) {
  reason_ = std::strerror(error);
  return error;
}

int TTemporaryFile::Fail(int error, std::string reason) {
  reason_ = std::move(reason);
  return error;
}

int TTemporaryFile::Create(const std::string& target, const TWriteOptions& options) {
  Release();
  reason_.clear();
  target_.clear();
  stop_ = options.stop;
  if (target.empty()) return Fail(ENOENT);
  // What the kernel reaches through the name; its links are followed again below, by their
  // text, to find the folder a new file goes in.
  struct stat info {};
  const bool exists = ::stat(target.c_str(), &info) == 0;
  if (exists && S_ISDIR(info.st_mode)) return Fail(EISDIR);
  if (exists && !S_ISREG(info.st_mode) && !options.onlyIfAbsent) {
    if (S_ISBLK(info.st_mode)) return Fail(ENOTSUP, "it is a block device");
    // Opened by the name itself: /dev/stdout reaches a pipe that no text names.
    target_ = target;
    return OpenDirect(info, options);
  }
  if (const int error = FollowLinks(target, target_); error != 0) return Fail(error);
  if (!exists || options.onlyIfAbsent) {
    // Nothing there (or a path whose folder the temporary file's creation reports on).
    return CreateBeside(nullptr);
  }
  struct stat followed {};
  if (::stat(target_.c_str(), &followed) != 0 || followed.st_dev != info.st_dev ||
      followed.st_ino != info.st_ino) {
    // A link of /proc to a file that was removed, say: there is no folder to write it in.
    return Fail(ENOENT, "its links lead to a file that no name reaches");
  }
  if (info.st_nlink > 1) {
    return Fail(EMLINK, "it has " + std::to_string(info.st_nlink) +
                            " hard links, and a new file in its place would part them");
  }
  if (::faccessat(AT_FDCWD, target_.c_str(), W_OK, AT_EACCESS) != 0) return Fail(errno);
  return CreateBeside(&info);
}

int TTemporaryFile::CreateBeside(const struct stat* existing) {
  const std::string stem = FolderPart(target_) + "." + NameOf(target_) + ".";
  // A new file gets 0666 less the umask, as any new file does; an existing one's permissions
  // are given to the new file from its start.
  const mode_t mode = existing != nullptr ? (existing->st_mode & 0777) : 0666;
  for (int tries = 0;; ++tries) {
    std::string candidate = stem + RandomLetters();
    const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0) {
      fd_ = fd;
      path_ = std::move(candidate);
      break;
    }
    if (errno != EEXIST || tries + 1 == kNameTries) return Fail(errno);
  }
  if (existing != nullptr) {
    // Its owner where this process may give it (root may; others keep the file as theirs,
    // or give it the file's group where they belong to it), then its whole mode.
    if (existing->st_uid != ::geteuid() || existing->st_gid != ::getegid()) {
      if (::fchown(fd_, existing->st_uid, existing->st_gid) != 0 &&
          ::fchown(fd_, static_cast<uid_t>(-1), existing->st_gid) != 0) {
        // The new file stays this process's, as any file it writes.
      }
    }
    if (::fchmod(fd_, existing->st_mode & 07777) != 0) return Fail(errno);
  }
  return 0;
}

int TTemporaryFile::OpenDirect(const struct stat& info, const TWriteOptions& options) {
  const mode_t type = info.st_mode & S_IFMT;
  if (options.seeks) {
    return Fail(ESPIPE, std::string("it is ") + KindOf(info.st_mode) +
                            ", and this format is written into a regular file");
  }
  int fd = -1;
  if (S_ISSOCK(info.st_mode)) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (target_.size() >= sizeof address.sun_path) return Fail(ENAMETOOLONG);
    std::memcpy(address.sun_path, target_.c_str(), target_.size() + 1);
    fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return Fail(errno);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
      const int error = errno;
      ::close(fd);
      return Fail(error);
    }
  } else {
    // A FIFO is opened without waiting: one that no process reads is refused rather than
    // waited on for ever.
    const bool fifo = S_ISFIFO(info.st_mode);
    fd = ::open(target_.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | (fifo ? O_NONBLOCK : 0));
    if (fd < 0) {
      if (fifo && errno == ENXIO) return Fail(ENXIO, "it is a FIFO that no process reads");
      return Fail(errno);
    }
    if (fifo) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  }
  struct stat opened {};
  if (::fstat(fd, &opened) != 0 || (opened.st_mode & S_IFMT) != type) {
    ::close(fd);
    return Fail(EAGAIN, "it changed while it was opened");
  }
  fd_ = fd;
  direct_ = true;
  return 0;
}

std::ostream& TTemporaryFile::Out() {
  if (!out_) {
    struct stat info {};
    const bool known = fd_ >= 0 && ::fstat(fd_, &info) == 0;
    buffer_ = std::make_unique<TDescriptorBuffer>(fd_, known && S_ISFIFO(info.st_mode),
                                                  known && S_ISSOCK(info.st_mode), stop_);
    out_ = std::make_unique<std::ostream>(buffer_.get());
  }
  return *out_;
}

int TTemporaryFile::Finish() {
  if (finished_) return 0;
  if (fd_ < 0) return Fail(EBADF);
  if (out_) {
    out_->flush();
    if (buffer_->Error() != 0) return Fail(buffer_->Error());
    if (!*out_) return Fail(EIO);
  }
  // A device, FIFO or socket has nothing to put on a disk.
  if (!direct_ && ::fsync(fd_) != 0) return Fail(errno);
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) return Fail(errno);
  finished_ = true;
  return 0;
}

int TTemporaryFile::Commit() {
  if (const int error = Finish(); error != 0) return error;
  finished_ = false;
  if (direct_) {
    direct_ = false;
    return 0;
  }
  if (::rename(path_.c_str(), target_.c_str()) != 0) return Fail(errno);
  path_.clear();
  if (const int error = SyncFolder(FolderOf(target_)); error != 0) return Fail(error);
  return 0;
}

int TTemporaryFile::CommitIfAbsent(bool& existed) {
  existed = false;
  if (const int error = Finish(); error != 0) return error;
  finished_ = false;
  if (direct_) {
    // Something has the name: a device, FIFO or socket, which is left alone.
    direct_ = false;
    existed = true;
    return 0;
  }
  if (::link(path_.c_str(), target_.c_str()) == 0) {
    ::unlink(path_.c_str());
    path_.clear();
  } else {
    const int error = errno;
    if (error == EEXIST) {
      existed = true;
      Release();
      return 0;
    }
    // A file system without hard links.
    if (error != EPERM && error != ENOTSUP && error != EOPNOTSUPP && error != ENOSYS) {
      return Fail(error);
    }
    struct stat info {};
    if (::lstat(target_.c_str(), &info) == 0) {
      existed = true;
      Release();
      return 0;
    }
    if (::rename(path_.c_str(), target_.c_str()) != 0) return Fail(errno);
    path_.clear();
  }
  if (const int error = SyncFolder(FolderOf(target_)); error != 0) return Fail(error);
  return 0;
}

void WriteFileAtomically(const std::string& path,
                         const std::function<void(std::ostream& out)>& body) {
  if (path.empty()) throw EFileError("Cannot write a file without a name");
  TTemporaryFile file;
  if (file.Create(path) != 0) throw EFileError(Failure(path, file.Reason()));
  try {
    body(file.Out());
  } catch (const EFileError&) {
    throw;
  } catch (const std::exception& e) {
    throw EFileError(Failure(path, e.what()));
  }
  if (file.Commit() != 0) throw EFileError(Failure(path, file.Reason()));
}

}  // namespace trelvash
