// Help for the tests of `trelvash-sweep plot`: sweep folders written by hand in a scratch
// folder, the plot run on them, the SVG read back with a real XML parser, and pictures
// rendered from it by rsvg-convert and read back pixel by pixel.
#pragma once

#include <libxml/parser.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "plot/plot.h"
#include "tests/support/files.h"
#include "tests/support/png_read.h"
#include "tests/support/program.h"
#include "tests/support/scratch.h"
#include "tools/sweep/sweep_command.h"

namespace trelvash::testing_support {

namespace fs = std::filesystem;

using TPlotRun = TProgramRun;

inline TPlotRun RunPlot(const std::vector<std::string>& args) {
  std::vector<std::string_view> views(args.begin(), args.end());
  std::ostringstream out;
  std::ostringstream err;
  TPlotRun run;
  run.status = sweep::PlotMain(views, out, err);
  run.out = out.str();
  run.err = err.str();
  return run;
}

/// A scratch folder of the test's own, removed afterwards; `Sweep()` is a sweep folder in it.
class ScratchTest : public TScratchTest {
 protected:
  void SetUp() override {
    TScratchTest::SetUp();
    fs::create_directories(root_ / "sweep");
  }

  fs::path Root() const { return root_; }
  fs::path Sweep() const { return root_ / "sweep"; }
  void Write(std::string_view name, std::string_view text) const {
    ASSERT_TRUE(WriteFile(Sweep() / name, text)) << Sweep() / name;
  }
};

// ---------------------------------------------------------------------------------------
// SVG through libxml2

/// One element found by a query: its attributes and its text (of all its descendants).
struct TElement {
  std::string name;
  std::map<std::string, std::string> attributes;
  std::string text;
  std::string Attr(const std::string& key) const {
    const auto found = attributes.find(key);
    return found == attributes.end() ? std::string() : found->second;
  }
  double Number(const std::string& key) const { return std::stod(Attr(key)); }
};

/// An SVG document parsed by libxml2 (no network, no entity expansion from outside).
class TSvgDocument {
 public:
  explicit TSvgDocument(const std::string& text) {
    xmlSetStructuredErrorFunc(&errors_, [](void* context, xmlErrorPtr error) {
      auto* errors = static_cast<std::string*>(context);
      if (error != nullptr && error->message != nullptr) *errors += error->message;
    });
    doc_ = xmlReadMemory(text.data(), static_cast<int>(text.size()), "plot.svg", nullptr,
                         XML_PARSE_NONET);
    xmlSetStructuredErrorFunc(nullptr, nullptr);
  }
  ~TSvgDocument() {
    if (doc_ != nullptr) xmlFreeDoc(doc_);
  }
  TSvgDocument(const TSvgDocument&) = delete;
  TSvgDocument& operator=(const TSvgDocument&) = delete;

  /// Empty when the text was well-formed XML; else the parser's complaints.
  std::string Errors() const {
    return doc_ == nullptr && errors_.empty() ? "no document" : errors_;
  }
  bool Ok() const { return doc_ != nullptr && errors_.empty(); }

  /// The elements an XPath expression selects; `s:` is the SVG namespace.
  std::vector<TElement> Select(const std::string& xpath) const {
    std::vector<TElement> found;
    if (doc_ == nullptr) return found;
    xmlXPathContextPtr context = xmlXPathNewContext(doc_);
    xmlXPathRegisterNs(context, BAD_CAST "s", BAD_CAST "http://www.w3.org/2000/svg");
    xmlXPathObjectPtr result = xmlXPathEvalExpression(BAD_CAST xpath.c_str(), context);
    if (result != nullptr && result->nodesetval != nullptr) {
      for (int i = 0; i < result->nodesetval->nodeNr; ++i) {
        xmlNodePtr node = result->nodesetval->nodeTab[i];
        TElement element;
        element.name = reinterpret_cast<const char*>(node->name);
        for (xmlAttrPtr attr = node->properties; attr != nullptr; attr = attr->next) {
          xmlChar* value = xmlNodeGetContent(reinterpret_cast<xmlNodePtr>(attr));
          element.attributes[reinterpret_cast<const char*>(attr->name)] =
              value != nullptr ? reinterpret_cast<const char*>(value) : "";
          xmlFree(value);
        }
        xmlChar* text = xmlNodeGetContent(node);
        element.text = text != nullptr ? reinterpret_cast<const char*>(text) : "";
        xmlFree(text);
        found.push_back(std::move(element));
      }
    }
    xmlXPathFreeObject(result);
    xmlXPathFreeContext(context);
    return found;
  }

  std::vector<std::string> Texts(const std::string& xpath) const {
    std::vector<std::string> texts;
    for (const TElement& element : Select(xpath)) texts.push_back(element.text);
    return texts;
  }

 private:
  xmlDocPtr doc_ = nullptr;
  std::string errors_;
};

// ---------------------------------------------------------------------------------------
// Pictures through rsvg-convert and the tests' PNG reader

/// Renders an SVG file with rsvg-convert on a white background (which makes it write 8-bit
/// RGB) and reads the PNG back.
inline TPngPicture RenderSvg(const fs::path& svg, const fs::path& png) {
  TPngPicture failed;
  const std::string program = TRELVASH_RSVG_CONVERT;
  if (program.empty() || program.ends_with("NOTFOUND")) {
    failed.error = "rsvg-convert was not found when the tests were configured (librsvg2-bin)";
    return failed;
  }
  const TProgramRun run = RunProgram(program, {"--format", "png", "--background-color", "white",
                                               "--output", png.string(), svg.string()});
  if (run.status != 0) {
    failed.error = "rsvg-convert failed on " + svg.string();
    return failed;
  }
  return ReadPng(ReadFile(png));
}

}  // namespace trelvash::testing_support
