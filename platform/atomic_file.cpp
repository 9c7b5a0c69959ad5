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

/// Removes the temporary file unless it was renamed onto the target.
class TTemporary {
 public:
  ~TTemporary() {
    if (!path.empty()) ::unlink(path.c_str());
  }
  std::string path;
};

}  // namespace

void WriteFileAtomically(const std::string& path,
                         const std::function<void(std::ostream& out)>& body) {
  if (path.empty()) throw EFileError("Cannot write a file without a name");
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
    throw EFileError(Failure(path, std::strerror(EISDIR)));
  }
  const std::size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);

  TTemporary temp;
  std::string pattern = folder + "." + name + ".XXXXXX";
  const int fd = ::mkstemp(pattern.data());
  if (fd < 0) throw EFileError(Failure(path, std::strerror(errno)));
  temp.path = pattern;
  // mkstemp makes the file private; give it the permissions a plain new file would get.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  const int chmodStatus = ::fchmod(fd, 0666 & ~mask);
  const int chmodError = errno;
  ::close(fd);
  if (chmodStatus != 0) throw EFileError(Failure(path, std::strerror(chmodError)));

  {
    std::ofstream stream;
    std::vector<char> buffer(1 << 16);
    stream.rdbuf()->pubsetbuf(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    errno = 0;
    stream.open(temp.path, std::ios::binary | std::ios::trunc);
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
  // On disk before it takes the target's name, so that a crash leaves the old file or the
  // whole new one.
  const int sync = ::open(temp.path.c_str(), O_RDONLY | O_CLOEXEC);
  if (sync < 0 || ::fsync(sync) != 0) {
    const int error = errno;
    if (sync >= 0) ::close(sync);
    throw EFileError(Failure(path, std::strerror(error)));
  }
  ::close(sync);
  if (::rename(temp.path.c_str(), path.c_str()) != 0) {
    throw EFileError(Failure(path, std::strerror(errno)));
  }
  temp.path.clear();
}

}  // namespace trelvash
