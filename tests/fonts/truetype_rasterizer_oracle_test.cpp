// Glyph outlines against FreeType on installed Debian fonts: every glyph of
// each font, simple and composite, segment by segment in thousandths of an
// em.
#include <gtest/gtest.h>

#include <filesystem>

#include "truetype_freetype_helpers.h"

namespace {

TEST(TrueTypeRasterizerOracleTest, OutlinesMatchFreeType) {
  const char* const fonts[] = {
      "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
      "/usr/share/fonts/truetype/dejavu/DejaVuSerif-Bold.ttf",
      "/usr/share/fonts/truetype/liberation/LiberationSerif-Regular.ttf",
      "/usr/share/fonts/truetype/liberation/LiberationMono-BoldItalic.ttf",
  };
  FT_Library library;
  ASSERT_EQ(FT_Init_FreeType(&library), 0);
  for (const char* path : fonts) {
    SCOPED_TRACE(path);
    if (!std::filesystem::exists(path)) {
      ADD_FAILURE() << "font package missing";
      continue;
    }
    truetypetest::CompareOutlines(library, path);
  }
  FT_Done_FreeType(library);
}

}  // namespace
