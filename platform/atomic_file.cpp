#include "platform/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <vector>

namespace trelvash {

namespace {

std::string Failure(const std::string& path, const std::string& reason) {
  return "Cannot write '" + path + "': " + reason;
}

}  // namespace

int SyncFolder(const std::string& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  const int status = ::fsync(fd) == 0 ? 0 : errno;
  ::close(fd);
  // Some file systems cannot sync a folder; the rename is then as safe as they make it.
  return status == EINVAL ? 0 : status;
}

TTemporaryFile::~TTemporaryFile() {
  if (!path_.empty()) ::unlink(path_.c_str());
}

int TTemporaryFile::Create(const std::string& target) {
  if (!path_.empty()) {
    ::unlink(path_.c_str());
    path_.clear();
  }
  target_ = target;
  if (target.empty()) return ENOENT;
  struct stat info {};
  if (::stat(target.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return EISDIR;
  const std::size_t slash = target.rfind('/');
  const std::string folder =
      slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
  std::string pattern = folder + "." + name + ".XXXXXX";
  const int fd = ::mkstemp(pattern.data());
  if (fd < 0) return errno;
  path_ = pattern;
  // mkstemp makes the file private; give it the permissions a plain new file would get.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  const int chmodStatus = ::fchmod(fd, 0666 & ~mask);
  const int chmodError = errno;
  ::close(fd);
  return chmodStatus == 0 ? 0 : chmodError;
}

int TTemporaryFile::Commit() {
  if (path_.empty()) return EBADF;
  const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  if (::fsync(fd) != 0) {
    const int error = errno;
    ::close(fd);
    return error;
  }
  ::close(fd);
  if (::rename(path_.c_str(), target_.c_str()) != 0) return errno;
  path_.clear();
  const std::size_t slash = target_.rfind('/');
  return SyncFolder(slash == std::string::npos ? std::string(".")
                    : slash == 0               ? std::string("/")
                                               : target_.substr(0, slash));
}

void WriteFileAtomically(const std::string& path,
                         const std::function<void(std::ostream& out)>& body) {
  if (path.empty()) throw EFileError("Cannot write a file without a name");
  TTemporaryFile temp;
  if (const int error = temp.Create(path); error != 0) {
    throw EFileError(Failure(path, std::strerror(error)));
  }
  {
    // The buffer is declared first so that it outlives the stream, whose destructor may
    // still flush into it when the writer throws.
    std::vector<char> buffer(1 << 16);
    std::ofstream stream;
    stream.rdbuf()->pubsetbuf(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    errno = 0;
    stream.open(temp.Path(), std::ios::binary | std::ios::trunc);
    if (!stream) throw EFileError(Failure(path, std::strerror(errno != 0 ? errno : EIO)));
    try {
      body(stream);
    } catch (const EFileError&) {
      throw;
    } catch (const std::exception& e) {
      throw EFileError(Failure(path, e.what()));
    }
    errno = 0;
    stream.close();
    if (!stream) throw EFileError(Failure(path, std::strerror(errno != 0 ? errno : EIO)));
  }
  if (const int error = temp.Commit(); error != 0) {
    throw EFileError(Failure(path, std::strerror(error)));
  }
}

}  // namespace trelvash
