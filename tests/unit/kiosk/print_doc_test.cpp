// The print document: its builder operations and its JSON form.
#include "kiosk/print_doc.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "../../support/process.hpp"
#include "core/globals.hpp"

namespace zk {
namespace {

// Keeps both levels in one list, each entry prefixed with its level, so a test can check level,
// text and order together.
class CapturingLogger : public ServiceLogger {
 public:
  void Info(const std::string& message) override { lines.push_back("Info " + message); }
  void Error(const std::string& message) override { lines.push_back("Error " + message); }
  std::vector<std::string> lines;
};

class PrintDocTest : public ::testing::Test {
 protected:
  void SetUp() override { glLog.store(&logger); }
  // glLog points at the fixture's own logger, so it has to be cleared before that member is
  // destroyed.
  void TearDown() override { glLog.store(nullptr); }

  std::filesystem::path file(const std::string& name, const std::string& bytes) {
    const auto path = dir.path() / name;
    // The temporary stream closes at the end of this statement, so the bytes are on disk before
    // the path is handed out.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  testing::TempDir dir;
  CapturingLogger logger;
};

TEST_F(PrintDocTest, LinesAreAppendedInOrder) {
  PrintDoc doc{"20240101120000", {}};
  doc.AddText("Баярлалаа");
  doc.AddRawImage("89504e47");
  // The length 3 is explicit because the first byte is NUL: built from the pointer alone, the
  // string would be empty. File bytes become upper-case hex, 00 7F AB giving "007FAB".
  doc.AddImage(file("logo.png", std::string("\x00\x7F\xAB", 3)));
  // An empty file still adds a line, with empty data; only a file that cannot be read is left out.
  doc.AddImage(file("empty.png", ""));
  EXPECT_EQ(encode(doc).dump(),
            R"({"doc_name":"20240101120000","lines":[{"line_type":"text","data":"Баярлалаа"},)"
            R"({"line_type":"image","data":"89504e47"},{"line_type":"image","data":"007FAB"},)"
            R"({"line_type":"image","data":""}]})");
  EXPECT_TRUE(logger.lines.empty());
}

TEST_F(PrintDocTest, UnreadableImageIsLoggedAndLeftOut) {
  PrintDoc doc;
  doc.AddImage(dir.path() / "missing.png");
  EXPECT_TRUE(doc.Lines.empty());
  ASSERT_EQ(logger.lines.size(), 1u);
  EXPECT_TRUE(logger.lines[0].starts_with("Error Image Read Error open ")) << logger.lines[0];
  EXPECT_NE(logger.lines[0].find("missing.png"), std::string::npos);
  EXPECT_EQ(encode(doc).dump(), R"({"doc_name":"","lines":[]})");
}

}  // namespace
}  // namespace zk
