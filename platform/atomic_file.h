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

/// Writes `path` with `body`, which writes to the stream it is handed (and may throw: the
/// file is then not written, and the exception's message becomes the reason). Throws
/// EFileError for a folder that cannot be written to, a target that is a folder, a full
/// disk or any failed write.
void WriteFileAtomically(const std::string& path,
                         const std::function<void(std::ostream& out)>& body);

}  // namespace trelvash
