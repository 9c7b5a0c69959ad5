// Writing a file whole or not at all: the text goes to a temporary file in the target's
// folder, which is renamed onto the target only once it is completely written and on disk.
// A failure at any point leaves the target as it was and no temporary file behind.
#pragma once

#include <functional>
#include <ostream>
#include <stdexcept>
#include <string>

namespace trelvash {

/// A file that could not be written; the message is "Cannot write '<path>': <reason>".
class EFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// Puts the entries of folder `dir` (a rename into it, say) on the disk. Returns 0, or the
/// errno of the failure; a file system that cannot sync a folder counts as done.
int SyncFolder(const std::string& dir);

/// A file being written under a temporary name in its target's folder, to be renamed onto the
/// target once complete: the target appears whole or not at all. Until Commit() succeeds the
/// temporary file is removed when the object goes.
class TTemporaryFile {
 public:
  TTemporaryFile() = default;
  ~TTemporaryFile();
  TTemporaryFile(const TTemporaryFile&) = delete;
  TTemporaryFile& operator=(const TTemporaryFile&) = delete;

  /// Creates the empty temporary file for `target`, with the permissions a plain new file
  /// gets. Returns 0, or the errno of the failure (EISDIR for a target that is a folder).
  int Create(const std::string& target);
  /// The temporary file's path; empty before Create() and after Commit().
  const std::string& Path() const { return path_; }
  /// Puts the written temporary file on the disk and renames it onto the target, then puts
  /// the rename on the disk too, so that a crash leaves the old target or the whole new one.
  /// Returns 0, or the errno of the failure.
  int Commit();

 private:
  std::string target_;
  std::string path_;
};

/// Writes `path` with `body`, which writes to the stream it is handed (and may throw: the
/// file is then not written, and the exception's message becomes the reason). Throws
/// EFileError for a folder that cannot be written to, a target that is a folder, a full
/// disk or any failed write.
void WriteFileAtomically(const std::string& path,
                         const std::function<void(std::ostream& out)>& body);

}  // namespace trelvash
