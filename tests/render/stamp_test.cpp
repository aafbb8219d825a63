// The standard stamp pictures: their format, colours, the Draft default of
// the look-up, and each picture drawn by us and by pdftoppm alike.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "CorvanPDFLibraryStampAnnots.h"
#include "page_oracle_helpers.h"

namespace {

// Gives the fill-colour line each stamp must use: the first three names get one colour, the next
// three another, and every other name (Draft included) falls through to the last.
std::string Colour(const char* name) {
  if (std::string(name) == "Approved" || std::string(name) == "ForComment" || std::string(name) == "ForPublicRelease")
    return "0.25 0.95 0.00 rg";
  if (std::string(name) == "Experimental" || std::string(name) == "Sold" || std::string(name) == "Departmental")
    return "0.00 0.50 1.00 rg";
  return "1.00 0.00 0.00 rg";
}

std::vector<std::string> Lines(const std::string& content) {
  std::vector<std::string> lines;
  size_t at = 0, end;
  while ((end = content.find("\r\n", at)) != std::string::npos) {
    lines.push_back(content.substr(at, end - at));
    at = end + 2;
  }
  EXPECT_EQ(at, content.size()) << "every line ends with CR LF";
  return lines;
}

}  // namespace

TEST(Stamps, EveryPictureHasTheStoredFormatAndItsColours) {
  for (int32_t i = 0; i < kStandardStampCount; ++i) {
    const std::string name = StandardStampName(i);
    const std::string& hex = StampHexText(i);
    // Each stored picture is a long string of upper-case hex digits that begins with a fixed
    // four-character prefix.
    ASSERT_GT(hex.size(), 1000u) << name;
    EXPECT_EQ(hex.substr(0, 4), "789C") << name;
    EXPECT_EQ(hex.find_first_not_of("0123456789ABCDEF"), std::string::npos) << name;
    std::string content;
    GetStampAppearance(name, content);
    const std::vector<std::string> lines = Lines(content);
    ASSERT_FALSE(lines.empty()) << name;
    EXPECT_EQ(lines[0], "1 0 0 1 0 0 cm") << name;
    std::vector<std::string> colours;
    double minX = 1e9, maxX = -1e9, minY = 1e9, maxY = -1e9;
    for (size_t l = 1; l < lines.size(); ++l) {
      const std::string& line = lines[l];
      const char op = line.back();
      // Colour lines are set aside first; otherwise their final 'g' would fail the operator check
      // below.
      if (line.size() > 3 && line.compare(line.size() - 3, 3, " rg") == 0) {
        colours.push_back(line);
        continue;
      }
      ASSERT_TRUE(line == "h" || line == "f*" || op == 'm' || op == 'l' || op == 'c') << name << ": " << line;
      if (line == "h" || line == "f*") continue;
      // Drops the two-character " m", " l" or " c" suffix and reads every coordinate pair, so a
      // curve line adds three points to the box.
      std::istringstream in(line.substr(0, line.size() - 2));
      double x, y;
      while (in >> x >> y) {
        minX = std::min(minX, x), maxX = std::max(maxX, x), minY = std::min(minY, y), maxY = std::max(maxY, y);
      }
    }
    // One picture each, NotApproved included: a grey shadow under the
    // coloured frame and word, inside the stamp's box.
    const size_t groups = (name == "NotForPublicRelease" || name == "ForPublicRelease") ? 6 : 4;
    // The first half of the groups are the grey shadow and the second half the stamp's own colour.
    // For example, with 4 groups, indices 0 and 1 are grey and 2 and 3 are coloured.
    ASSERT_EQ(colours.size(), groups) << name;
    for (size_t g = 0; g < groups; ++g)
      EXPECT_EQ(colours[g], g < groups / 2 ? "0.80 0.80 0.80 rg" : Colour(name.c_str())) << name << " group " << g;
    // Every path point must lie inside 0.6..119.8 by 0.8..31.8, within 0.05.
    EXPECT_NEAR(minX, 0.6, 0.05) << name;
    EXPECT_NEAR(minY, 0.8, 0.05) << name;
    EXPECT_NEAR(maxX, 119.8, 0.05) << name;
    EXPECT_NEAR(maxY, 31.8, 0.05) << name;
  }
}

TEST(Stamps, UnknownNamesGiveDraft) {
  std::string draft;
  GetStampAppearance("Draft", draft);
  // The look-up is exact and case-sensitive, so a slash, a trailing blank, other casing or an
  // empty name all fall back to Draft.
  for (const char* name : {"approved", "/Approved", "", "DRAFT", "Approved "}) {
    std::string content;
    GetStampAppearance(name, content);
    EXPECT_EQ(content, draft) << name;
  }
  std::string approved;
  GetStampAppearance("Approved", approved);
  EXPECT_NE(approved, draft);
  // Indices outside 0..kStandardStampCount-1 give empty hex text.
  EXPECT_TRUE(StampHexText(-1).empty());
  EXPECT_TRUE(StampHexText(kStandardStampCount).empty());
}

TEST(Stamps, PicturesMatchPdftoppm) {
  REQUIRE_PROGRAM("pdftoppm");
  REQUIRE_PROGRAM("qpdf");
  for (int32_t i = 0; i < kStandardStampCount; ++i) {
    const std::string name = StandardStampName(i);
    std::string content;
    GetStampAppearance(name, content);
    // The first copy only, twice its size.
    content = "q 2 0 0 2 0 0 cm " + content + " Q";
    const std::string pdf = pageoracle::Pdf(242, 66, "", content, {}, "/Rotate 0");
    pageoracle::ExpectAlike("stamp " + name, pageoracle::Ours(pdf, 72), pdf, 72, false);
  }
}
