// The table reader against fontTools on installed Debian fonts: every
// glyph's contours, points and components, the advance widths, the post
// names and every cmap mapping.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "CorvanPDFLibraryTrueTypeParser.h"
#include "TestSupport.h"
#include "truetype_oracle_helpers.h"

namespace {

using testsupport::kPython;

const char* const kFonts[] = {
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSerif-Bold.ttf",
    "/usr/share/fonts/truetype/liberation/LiberationSerif-Regular.ttf",
    "/usr/share/fonts/truetype/liberation/LiberationMono-Italic.ttf",
    "/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf",
};

TEST(TrueTypeParserOracleTest, TablesMatchFontTools) {
  REQUIRE_PROGRAM(kPython);
  for (const char* path : kFonts) {
    SCOPED_TRACE(path);
    if (!std::filesystem::exists(path)) {
      ADD_FAILURE() << "font package missing: " << path;
      continue;
    }
    truetypetest::CompareFont(path);
  }
}

}  // namespace
