// Files as the tests read and write them: whole, as bytes, and the names in a folder.
#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace trelvash::testing_support {

/// The bytes of the whole file; empty when it cannot be read.
std::string ReadFile(const std::filesystem::path& path);

/// Makes `bytes` the whole file; false when it could not be written.
bool WriteFile(const std::filesystem::path& path, std::string_view bytes);

/// The names in a folder (not below it), hidden ones included.
std::set<std::string> FileNames(const std::filesystem::path& folder);

/// The lines of a text, without their line ends; a last line without one counts.
std::vector<std::string> Lines(const std::string& text);

}  // namespace trelvash::testing_support
