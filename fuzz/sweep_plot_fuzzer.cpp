// `trelvash-sweep plot` on any tables: the input is split at NUL bytes into the texts of
// experiment.toml, runs.csv and steps.csv (a missing part is a missing file), and every
// picture is drawn from them for one metric, over time and at the last step.
//
// Drawing never crashes; it either gives a picture or an EPlotError whose message is one
// printable line naming a file of the sweep (or the count of varied parameters). A picture
// is UTF-8 throughout, holds no control character but the line break, and is markup
// only where it means to be: every '<' opens a tag whose quotes pair up, and every '&'
// starts one of XML's five entities.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "plot/plot_picture.h"

namespace {

using trelvash::sweep::EPlotError;
using trelvash::sweep::TPlotRequest;

[[noreturn]] void Fail(const char* what, std::string_view detail) {
  std::fprintf(stderr, "sweep plot: %s: %.*s\n", what, static_cast<int>(detail.size()),
               detail.data());
  std::abort();
}

/// Whether `text` is well-formed UTF-8 (no overlong forms, surrogates or values past
/// U+10FFFF), written from the encoding's table.
bool ValidUtf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    std::uint32_t code = 0;
    std::size_t length = 0;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      length = 2;
      code = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      length = 3;
      code = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      length = 4;
      code = c & 0x07;
    } else {
      return false;
    }
    if (i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3F);
    }
    const std::uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < smallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
      return false;
    }
    i += length;
  }
  return true;
}

void CheckPicture(const std::string& svg) {
  if (!svg.starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg ")) {
    Fail("picture does not start as SVG", svg.substr(0, 80));
  }
  if (!svg.ends_with("</svg>\n")) Fail("picture does not end with </svg>", svg);
  if (!ValidUtf8(svg)) Fail("picture is not UTF-8", svg);
  for (const char c : svg) {
    if (static_cast<unsigned char>(c) < 0x20 && c != '\n') Fail("control character", svg);
  }
  std::size_t i = 0;
  while (i < svg.size()) {
    const char c = svg[i];
    if (c == '<') {
      const std::size_t end = svg.find('>', i);
      if (end == std::string::npos) Fail("tag not closed", svg.substr(i, 80));
      const std::string_view tag(svg.data() + i, end - i + 1);
      if (tag.find('<', 1) != std::string_view::npos) Fail("'<' inside a tag", tag);
      std::size_t quotes = 0;
      for (const char t : tag) quotes += t == '"' ? 1 : 0;
      if (quotes % 2 != 0) Fail("unpaired quote in a tag", tag);
      i = end + 1;
      continue;
    }
    if (c == '>') Fail("'>' outside a tag", svg.substr(i > 40 ? i - 40 : 0, 80));
    if (c == '&') {
      bool known = false;
      for (const std::string_view entity : {"&amp;", "&lt;", "&gt;", "&quot;", "&apos;"}) {
        known = known || svg.compare(i, entity.size(), entity) == 0;
      }
      if (!known) Fail("'&' that starts no entity", svg.substr(i, 20));
    }
    ++i;
  }
}

void CheckError(const std::string& message) {
  if (message.empty()) Fail("empty error", message);
  for (const char c : message) {
    if (static_cast<unsigned char>(c) < 0x20) Fail("error is not one printable line", message);
  }
  const bool namesFile =
      message.starts_with("sweep/experiment.toml") || message.starts_with("sweep/runs.csv") ||
      message.starts_with("sweep/steps.csv") || message.starts_with("cannot read 'sweep/") ||
      message.starts_with("experiment.toml varies");
  if (!namesFile) Fail("error names no file", message);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (parts.size() < 3) {
    const std::size_t nul = input.find('\0', start);
    if (nul == std::string_view::npos) {
      parts.emplace_back(input.substr(start));
      break;
    }
    parts.emplace_back(input.substr(start, nul - start));
    start = nul + 1;
  }
  const char* names[] = {"sweep/experiment.toml", "sweep/runs.csv", "sweep/steps.csv"};
  const auto read = [&](const std::string& path) {
    for (std::size_t k = 0; k < 3; ++k) {
      if (path == names[k]) {
        if (k < parts.size()) return parts[k];
        throw EPlotError("cannot read '" + path + "': No such file or directory");
      }
    }
    Fail("asked for another file", path);
  };
  for (const bool overTime : {false, true}) {
    TPlotRequest request;
    request.dir = "sweep";
    request.metric = trelvash::sweep::kMetrics[size % trelvash::sweep::kMetricCount];
    request.overTime = overTime;
    try {
      CheckPicture(trelvash::sweep::DrawSweepPicture(request, read));
    } catch (const EPlotError& e) {
      CheckError(e.what());
    } catch (const std::exception& e) {
      Fail("unexpected exception", e.what());
    }
  }
  return 0;
}
