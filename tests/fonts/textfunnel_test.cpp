// Joining positioned pieces into blocks, the piece filters, and the listing,
// plain and layout texts of the text funnel.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "CorvanPDFLibraryTextFunnel.h"

namespace {

const TPDFMatrix Identity{1, 0, 0, 1, 0, 0};

struct Piece {
  std::u16string text;
  double x = 0, y = 0;
  double size = 12;
  std::string font = "F1";
  std::string colour = "#000000";
  TPDFMatrix matrix = Identity;
  double charWidth = 6;  // every character is this wide
};

// Adds a piece whose characters are charWidth apart and whose box is one
// font size high.
void Add(TPDFTextFunnel& funnel, const Piece& p) {
  std::vector<double> offsets;
  for (size_t k = 0; k < p.text.size(); ++k) offsets.push_back(p.x + k * p.charWidth);
  funnel.AddText(p.matrix, p.text, TPDFTextColor{p.colour, {0, 0, 0}}, p.font, p.size, p.x, p.y,
                 p.charWidth * p.text.size(), p.size, offsets);
}

std::vector<std::u16string> BlockTexts(const TPDFTextFunnel& funnel) {
  std::vector<std::u16string> texts;
  for (const auto& b : funnel.Blocks()) texts.push_back(b.Text);
  return texts;
}

using Texts = std::vector<std::u16string>;

TEST(TextFunnelJoin, GapsBaselinesAndWordsKeptApart) {
  // "Hello" ends at x = 30; "World" starts gap points later, dy above the
  // baseline. Font size 12: pass 1 joins below 1.2, a blank is inserted from
  // 1.2 (a tenth of the size, as tightly justified lines leave between
  // words), nothing joins from 12 on or at |dy| >= 2.
  struct Case {
    double gap, dy;
    bool keepApart;
    Texts expected;
  } cases[] = {
      {3, 0, false, {u"Hello World"}},       {1, 0, false, {u"HelloWorld"}},
      {1.5, 0, false, {u"Hello World"}},     {11.9, 0, false, {u"Hello World"}},
      {12, 0, false, {u"Hello", u"World"}},  {3, 2, false, {u"Hello", u"World"}},
      {1, 1.9, false, {u"Hello World"}},     {-10, 0, false, {u"HelloWorld"}},
      {3, 0, true, {u"Hello", u"World"}},    {1, 0, true, {u"HelloWorld"}},
      {1.5, 0, true, {u"Hello", u"World"}},  {1.1, 0, true, {u"HelloWorld"}},
  };
  for (const Case& c : cases) {
    TPDFTextFunnel funnel;
    funnel.KeepWordsApart = c.keepApart;
    Add(funnel, {u"Hello", 0, 0});
    Add(funnel, {u"World", 30 + c.gap, c.dy});
    EXPECT_EQ(BlockTexts(funnel), c.expected) << c.gap << " " << c.dy << " " << c.keepApart;
  }
}

TEST(TextFunnelJoin, ABlankBeforeAPieceKeepsItsWordApart) {
  // "Hello" then a piece starting inside it: glued without a blank, but
  // after a blank piece elsewhere or SetBlankBefore it is a word of its own.
  for (int way = 0; way < 3; ++way) {
    TPDFTextFunnel funnel;
    Add(funnel, {u"Hello", 100, 700});
    if (way == 1) Add(funnel, {u" ", 300, 700, 20});  // another size: another block
    if (way == 2) funnel.SetBlankBefore();
    Add(funnel, {u"World", 128, 700});
    const std::u16string first = funnel.Blocks()[0].Text;
    EXPECT_EQ(first, way == 0 ? u"HelloWorld" : u"Hello World") << way;
    ASSERT_EQ(funnel.Blocks()[0].CharX.size(), first.size());
  }
  // Only the next piece: the one after it joins as before.
  TPDFTextFunnel funnel;
  Add(funnel, {u"ab", 100, 700});
  funnel.SetBlankBefore();
  Add(funnel, {u"cd", 112, 700});
  Add(funnel, {u"ef", 124, 700});
  EXPECT_EQ(funnel.Blocks()[0].Text, u"ab cdef");
}

TEST(TextFunnelJoin, AccentsDrawnOverTheirLettersMakeAccentedLetters) {
  // After "Jos" (characters 6 wide, ending at 18) come two one-character
  // pieces at the x given.
  struct Case {
    std::u16string first;
    double firstX;
    std::u16string second;
    double secondX;
    std::u16string text;
    double firstY = 700;  // the baseline of the first piece
  } cases[] = {
      // The accent first, then the letter kerned back under it (as TeX
      // draws an accent), or the letter first and the accent over it.
      {u"\u00B4", 19, u"e", 18, u"Jos\u00E9"},
      // The accent raised a little over a dotless i: the letter starts 7
      // back from the accent's end, yet under it.
      {u"\u00A8", 19, u"\u0131", 18, u"Jos\u00EF", 700.05},
      {u"e", 18, u"\u00B4", 19, u"Jos\u00E9"},
      {u"\u00A8", 19, u"u", 18, u"Jos\u00FC"},
      {u"\u02C7", 19, u"c", 18, u"Jos\u010D"},
      {u"\u00B4", 19, u"\u0131", 18, u"Jos\u00ED"},
      // Beside each other, or a character that takes no such accent: kept.
      {u"\u00B4", 18, u"e", 24, u"Jos\u00B4e"},
      {u"\u00B4", 19, u"1", 18, u"Jos\u00B41"},
  };
  for (const Case& c : cases) {
    TPDFTextFunnel funnel;
    Add(funnel, {u"Jos", 0, 700});
    Add(funnel, {c.first, c.firstX, c.firstY});
    Add(funnel, {c.second, c.secondX, 700});
    ASSERT_EQ(funnel.Blocks().size(), 1u);
    EXPECT_EQ(funnel.Blocks()[0].Text, c.text);
    EXPECT_EQ(funnel.Blocks()[0].CharX.size(), c.text.size());
  }
}

TEST(TextFunnelJoin, CharacterPositionsAndCornersFollowTheJoin) {
  struct Case {
    double gap;
    bool keepApart;
    double gapFactor;
    std::vector<double> charX;
  } cases[] = {
      // pass 1: the new characters where they stand
      {1, false, 0.7, {0, 6, 13, 19}},
      // word gap: the blank at the block's old right edge
      {3, false, 0.7, {0, 6, 12, 15, 21}},
      // near with words kept apart (a join distance of twice the size makes
      // 1.5 near): the first new character at the old edge
      {1.5, true, 1.4, {0, 6, 12, 19.5}},
  };
  for (const Case& c : cases) {
    TPDFTextFunnel funnel;
    funnel.KeepWordsApart = c.keepApart;
    funnel.GapFactor = c.gapFactor;
    Add(funnel, {u"ab", 0, 0});
    Add(funnel, {u"cd", 12 + c.gap, 0});
    ASSERT_EQ(funnel.Blocks().size(), 1u) << c.gap;
    const TPDFTextFunnelBlock& b = funnel.Blocks()[0];
    EXPECT_EQ(b.CharX, c.charX) << c.gap;
    EXPECT_EQ(b.Text.size(), b.CharX.size());
    EXPECT_EQ(b.Corner1.X, 0);
    EXPECT_EQ(b.Corner2.X, 24 + c.gap);
    EXPECT_EQ(b.Corner3.Y, 12);
    EXPECT_EQ(b.Corner4.X, 0);
  }
}

TEST(TextFunnelJoin, FontColourMatrixAndCandidateRules) {
  TPDFTextFunnel funnel;
  Add(funnel, {u"one", 0, 0});
  Add(funnel, {u"two", 18, 0, 12, "F2"});  // another font
  Add(funnel, {u"three", 36, 0, 12, "F1", "#FF0000"});  // another colour
  Piece scaled{u"four", 66, 0};
  scaled.matrix = {0.5, 0, 0, 0.5, 33, 0};  // maps x = 66 to 66 as well
  Add(funnel, scaled);
  EXPECT_EQ(BlockTexts(funnel), (Texts{u"one", u"two", u"three", u"four"}));
  EXPECT_EQ(funnel.Blocks()[0].MatrixKey, "1001");
  EXPECT_EQ(funnel.Blocks()[3].MatrixKey, "0.5000.5");

  TPDFTextFunnel any;
  any.JoinAnyFont = any.JoinAnyColour = any.JoinAnyMatrix = true;
  Add(any, {u"one", 0, 0});
  Add(any, {u"two", 18, 0, 12, "F2"});
  Add(any, {u"three", 36, 0, 12, "F1", "#FF0000"});
  Add(any, scaled);
  EXPECT_EQ(BlockTexts(any), (Texts{u"onetwothreefour"}));
  EXPECT_EQ(any.Blocks()[0].FontName, "F1");  // the first piece's

  // Candidates are taken in arrival order; LastBlockOnly looks at the last
  // block only.
  for (bool lastOnly : {false, true}) {
    TPDFTextFunnel f;
    f.LastBlockOnly = lastOnly;
    Add(f, {u"left", 0, 0});
    Add(f, {u"elsewhere", 0, 100});
    Add(f, {u"more", 24, 0});
    EXPECT_EQ(BlockTexts(f), lastOnly ? (Texts{u"left", u"elsewhere", u"more"}) : (Texts{u"leftmore", u"elsewhere"}));
  }

  // SetAllowJoin(false) holds for one piece only.
  TPDFTextFunnel allow;
  Add(allow, {u"a", 0, 0});
  allow.SetAllowJoin(false);
  Add(allow, {u"b", 6, 0});
  Add(allow, {u"c", 12, 0});
  EXPECT_EQ(BlockTexts(allow), (Texts{u"a", u"bc"}));
  EXPECT_TRUE(allow.JoinNext);
}

TEST(TextFunnelJoin, PiecesContinuingALineJoinAcrossRuns) {
  // Characters 6 wide, boxes one font size high from y. Without
  // JoinAcrossRuns every run of font, colour or size, and every piece off
  // the baseline, is a block of its own.
  struct Case {
    const char* name;
    std::vector<Piece> pieces;
    Texts joined, apart;
  } cases[] = {
      {"fonts", {{u"ab", 0, 0}, {u"cd", 12, 0, 12, "F2"}}, {u"abcd"}, {u"ab", u"cd"}},
      {"colours", {{u"int", 0, 0, 12, "F1", "#0000FF"}, {u"x", 24, 0}, {u";", 30, 0, 12, "F1", "#FF0000"}},
       {u"int x;"}, {u"int", u"x", u";"}},
      {"small capitals", {{u"T", 0, 0}, {u"HE", 6, 0, 9.6, "F1-SC"}}, {u"THE"}, {u"T", u"HE"}},
      {"raised index", {{u"x", 0, 0}, {u"2", 6, 4, 8}, {u"+y", 12, 0}}, {u"x2+y"}, {u"x +y", u"2"}},
      {"lowered index", {{u"H", 0, 0}, {u"2", 6, -3, 8}, {u"O", 12, 0}}, {u"H2O"}, {u"H O", u"2"}},
      {"raised after a word gap", {{u"E", 0, 0}, {u"note", 9, 5, 8}}, {u"E note"}, {u"E", u"note"}},
      // A smaller index whose box starts a little lower right after its
      // letter: only the horizontal gap counts.
      {"index at the letter's end", {{u"X", 0, 0}, {u"1", 6, -0.9, 8}}, {u"X1"}, {u"X 1"}},
      {"the next line", {{u"end", 0, 0}, {u"next", 18, -13}}, {u"end", u"next"}, {u"end", u"next"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (bool across : {true, false}) {
      TPDFTextFunnel funnel;
      funnel.JoinAcrossRuns = across;
      for (const Piece& p : c.pieces) Add(funnel, p);
      EXPECT_EQ(BlockTexts(funnel), across ? c.joined : c.apart) << across;
    }
  }
  // A raised piece leaves the block on its baseline, as high as its highest
  // piece.
  TPDFTextFunnel funnel;
  funnel.JoinAcrossRuns = true;
  Add(funnel, {u"x", 0, 0});
  Add(funnel, {u"2", 6, 6, 8});
  ASSERT_EQ(funnel.Blocks().size(), 1u);
  EXPECT_EQ(funnel.Blocks()[0].Corner2.Y, 0);
  EXPECT_EQ(funnel.Blocks()[0].Corner3.Y, 14);
  EXPECT_EQ(funnel.Blocks()[0].Corner2.X, 12);
}

TEST(TextFunnelFilters, PiecesDroppedOrKept) {
  enum Setting { None, TrimBlanks, DropOverlaps, DropUnderscores, SkipRotated };
  struct Case {
    Setting setting;
    std::u16string text;
    bool rotated;
    bool kept;
  } cases[] = {
      {None, u"   ", false, true},          {TrimBlanks, u"   ", false, false},
      {DropOverlaps, u"   ", false, false}, {TrimBlanks, u"", false, false},
      {None, u"", false, true},             {None, u"______", false, true},
      {DropUnderscores, u"______", false, false}, {DropUnderscores, u"__a__", false, true},
      {DropUnderscores, u"", false, false}, {SkipRotated, u"x", true, false},
      {SkipRotated, u"x", false, true},     {None, u"x", true, true},
  };
  for (const Case& c : cases) {
    TPDFTextFunnel funnel;
    funnel.TrimBlanks = c.setting == TrimBlanks;
    funnel.DropOverlaps = c.setting == DropOverlaps;
    funnel.DropUnderscoreRuns = c.setting == DropUnderscores;
    funnel.SkipRotated = c.setting == SkipRotated;
    Piece p{c.text, 10, 10};
    if (c.rotated) p.matrix = {0, 1, -1, 0, 0, 0};
    funnel.SetAllowJoin(false);
    Add(funnel, p);
    EXPECT_EQ(funnel.Blocks().size(), c.kept ? 1u : 0u) << c.setting << " '" << std::string(c.text.begin(), c.text.end()) << "'";
    // A dropped piece leaves JoinNext as it was.
    EXPECT_EQ(funnel.JoinNext, c.kept);
  }
}

TEST(TextFunnelFilters, TrimBlanksCutsWidthStartAndOffsets) {
  TPDFTextFunnel funnel;
  funnel.TrimBlanks = true;
  Add(funnel, {u"  ab ", 100, 0});  // characters at 100, 106, ..., 124; width 30
  ASSERT_EQ(funnel.Blocks().size(), 1u);
  const TPDFTextFunnelBlock& b = funnel.Blocks()[0];
  EXPECT_EQ(b.Text, u"ab");
  EXPECT_EQ(b.Corner1.X, 112);
  EXPECT_EQ(b.Corner2.X, 124);  // up to the blank after "b"
  EXPECT_EQ(b.CharX, (std::vector<double>{112, 118}));

  TPDFTextFunnel tail;
  tail.TrimBlanks = true;
  Add(tail, {u" ab", 100, 0});
  EXPECT_EQ(tail.Blocks()[0].Corner2.X, 118);  // the last character kept: width - rel[f]
}

TEST(TextFunnelFilters, DropOverlapsTestsTheCentre) {
  for (bool onlyDuplicates : {false, true}) {
    TPDFTextFunnel funnel;
    funnel.DropOverlaps = true;
    funnel.DropOnlyDuplicates = onlyDuplicates;
    Add(funnel, {u"bold", 0, 0});
    funnel.SetAllowJoin(false);
    Add(funnel, {u"bold", 0.5, 0.5});  // drawn twice for a bold look
    funnel.SetAllowJoin(false);
    Add(funnel, {u"boLD", 0.5, 0.5});
    funnel.SetAllowJoin(false);
    Add(funnel, {u"far", 0, 50});
    EXPECT_EQ(BlockTexts(funnel), onlyDuplicates ? (Texts{u"bold", u"boLD", u"far"}) : (Texts{u"bold", u"far"}));
  }
}

TEST(TextFunnelFilters, CaptureAreaTakesTheCharactersMostlyInside) {
  // Area: x 100..200, y 500 (bottom) .. 700 (top). Characters are 6 wide
  // and 12 high: one is taken when the middle of its box lies in the area
  // (edges included), whether the piece is cut or not.
  struct Case {
    double x, y;
    std::u16string text;
    std::u16string kept;  // empty: dropped
  } cases[] = {
      {100, 500, u"edge", u"edge"},    {97, 600, u"abc", u"abc"},  // the first middle on the left edge
      {96, 600, u"abc", u"bc"},        {99.9, 600, u"in", u"in"},
      {190, 600, u"overrun", u"ov"},   {88, 600, u"abcde", u"cde"},
      {194, 694, u"corner", u"c"},     {150, 694.1, u"above", u""},  // middles at y 700 and 700.1
      {150, 494, u"low", u"low"},      {150, 493.9, u"below", u""},
      {200, 600, u"abc", u""},         {150, 698, u"descenders", u""},  // only the lowest sixth inside
  };
  for (bool trim : {false, true}) {
    for (const Case& c : cases) {
      TPDFTextFunnel funnel;
      funnel.SetArea(100, 700, 100, 200);
      EXPECT_EQ(funnel.CaptureRight, 200);
      EXPECT_EQ(funnel.CaptureBottom, 500);
      funnel.TrimCharsToArea = trim;
      Add(funnel, {c.text, c.x, c.y});
      EXPECT_EQ(BlockTexts(funnel), c.kept.empty() ? Texts{} : Texts{c.kept}) << trim << " " << c.x << "," << c.y;
    }
  }
  // The cut piece starts at its first kept character.
  TPDFTextFunnel funnel;
  funnel.SetArea(100, 700, 100, 200);
  Add(funnel, {u"abcde", 88, 600});
  EXPECT_EQ(funnel.Blocks()[0].Corner1.X, 100);
  EXPECT_EQ(funnel.Blocks()[0].Corner2.X, 118);
  // A page turned a quarter: the characters run up the page, and the same
  // rule decides (a character 12 across and 6 up, its middle at x 106).
  TPDFTextFunnel turned;
  turned.SetArea(100, 700, 100, 200);
  Piece up{u"abcde", 0, 0};
  up.matrix = {0, 1, -1, 0, 112, 488};  // x runs up from y 488, the box reaches left to x 100
  Add(turned, up);
  EXPECT_EQ(BlockTexts(turned), (Texts{u"cde"}));
}

TEST(TextFunnelOutputs, ListingFieldsEscapesAndOrigins) {
  TPDFTextFunnel funnel;
  funnel.MediaWidth = 612;
  funnel.MediaHeight = 792;
  Add(funnel, {u"say \"hi\"\rnow", 72, 720, 10, "Helv\xe9", "#FF8000"});
  std::u16string text;
  funnel.GetTextListing(text);
  EXPECT_EQ(text, u"\"Helv\u00e9\",#FF8000,10,72,720,144,720,144,730,72,730,\"say \\\"hi\\\" now\"\r\n");

  funnel.OriginCorner = 1;
  funnel.UnitScale = 1.0 / 72;
  funnel.GetTextListing(text);
  EXPECT_EQ(text, u"\"Helv\u00e9\",#FF8000,10,1,1,2,1,2,0.8611,1,0.8611,\"say \\\"hi\\\" now\"\r\n");

  funnel.OriginCorner = 2;
  funnel.UnitScale = 1;
  funnel.ListCharWidths = true;
  funnel.GetTextListing(text);
  EXPECT_EQ(text,
            u"\"Helv\u00e9\",#FF8000,10,540,72,468,72,468,62,540,62,\"say \\\"hi\\\" now\"\r\n"
            u"6,6,6,6,6,6,6,6,6,6,6,6\r\n");

  funnel.GetPlainText(text);
  EXPECT_EQ(text, u"say \"hi\" now\r\n");

  // Fields cannot be forged: a quote or backslash in a font name or text is
  // escaped, a line feed becomes a blank.
  TPDFTextFunnel forged;
  Add(forged, {u"a\\\",\"x\nb", 0, 0, 10, "F\",\"G\\"});
  forged.GetTextListing(text);
  EXPECT_EQ(text, u"\"F\\\",\\\"G\\\\\",#000000,10,0,0,48,0,48,10,0,10,\"a\\\\\\\",\\\"x b\"\r\n");
  forged.GetPlainText(text);
  EXPECT_EQ(text, u"a\\\",\"x\nb\r\n");

  TPDFTextFunnel empty;
  empty.GetTextListing(text);
  EXPECT_EQ(text, u"");
  empty.GetPlainText(text);
  EXPECT_EQ(text, u"");
  empty.LinkBlocksIntoLines();
  empty.GetLayoutText(text);
  EXPECT_EQ(text, u"");

  // A block without characters lists an empty widths line.
  TPDFTextFunnel blank;
  blank.ListCharWidths = true;
  Add(blank, {u"", 0, 0});
  blank.GetTextListing(text);
  EXPECT_EQ(text, u"\"F1\",#000000,12,0,0,0,0,0,12,0,12,\"\"\r\n\r\n");
}

TEST(TextFunnelOutputs, RightToLeftTextAndItsWidthsInReadingOrder) {
  // Bet stands left of alef (4 wide), alef 6 wide, then the digits 1 and 2
  // (each 5 wide), left of them: read from the right, "alef bet 12".
  TPDFTextFunnel funnel;
  funnel.MediaWidth = 200;
  funnel.MediaHeight = 100;
  funnel.ListCharWidths = true;
  funnel.AddText(Identity, u"12 \u05D1\u05D0", TPDFTextColor{"#000000", {0, 0, 0}}, "F1", 10, 20, 50, 24, 10,
                 {20, 25, 30, 34, 38});
  std::u16string text;
  funnel.GetPlainText(text);
  EXPECT_EQ(text, u"\u05D0\u05D1 12\r\n");
  funnel.GetTextListing(text);
  EXPECT_EQ(text.substr(text.find(u"\r\n") + 2), u"6,4,4,5,5\r\n");
  EXPECT_NE(text.find(u"\"\u05D0\u05D1 12\""), std::u16string::npos);
  funnel.LinkBlocksIntoLines();
  funnel.GetLayoutText(text);
  EXPECT_NE(text.find(u"\u05D0\u05D1 12\r\n"), std::u16string::npos);
}

TEST(TextFunnelOutputs, ReadingOrderAndArrivalOrder) {
  TPDFTextFunnel funnel;
  funnel.MediaHeight = 792;
  Add(funnel, {u"lower left", 10, 100});
  Add(funnel, {u"upper right", 300, 700});
  Add(funnel, {u"upper left", 20, 700});
  std::u16string text;
  funnel.GetPlainText(text);
  EXPECT_EQ(text, u"lower left\r\nupper right\r\nupper left\r\n");
  funnel.ReadingOrder = true;
  funnel.GetPlainText(text);
  EXPECT_EQ(text, u"upper left\r\nupper right\r\nlower left\r\n");
  // Boxes are measured from the page top.
  const TPDFTextFunnelBlock& b = funnel.Blocks()[1];
  EXPECT_EQ(b.BoxLeft, 300);
  EXPECT_EQ(b.BoxTop, 80);
  EXPECT_EQ(b.BoxBottom, 92);
  EXPECT_EQ(b.BoxHeight, 12);
  EXPECT_EQ(b.MidY, 86);
}

TEST(TextFunnelLayout, BlocksStandOnTheirGridRowsAndColumns) {
  TPDFTextFunnel funnel;
  funnel.MediaWidth = 100;  // 20 cells: lines of 80 characters
  funnel.MediaHeight = 200;
  funnel.KeepWordsApart = true;
  // BoxTop 80 (row 10): "Left" at column 2, "Right" at column 12.
  Add(funnel, {u"Left", 10, 108});
  Add(funnel, {u"Right", 60, 108});
  // BoxTop 104 (row 13).
  Add(funnel, {u"Next", 10, 84});
  funnel.LinkBlocksIntoLines();
  EXPECT_EQ(funnel.Blocks()[0].NextInLine, 2);  // sort positions: Left, Next, Right
  std::u16string text;
  funnel.GetLayoutText(text);
  std::u16string expected;
  for (int i = 0; i < 8; ++i) expected += u"\r\n";
  expected += u"   Left      Right\r\n";
  expected += u"\r\n";
  expected += u"   Next\r\n";
  EXPECT_EQ(text, expected);

  // Text past the line length is cut; no media width gives bare line ends.
  funnel.MediaWidth = 20;
  funnel.LinkBlocksIntoLines();
  funnel.GetLayoutText(text);
  EXPECT_NE(text.find(u"\r\n   Left      Rig\r\n"), std::u16string::npos) << std::string(text.begin(), text.end());
  funnel.MediaWidth = 0;
  funnel.LinkBlocksIntoLines();
  funnel.GetLayoutText(text);
  EXPECT_EQ(text.find_first_not_of(u"\r\n"), std::u16string::npos);
}

TEST(TextFunnelLayout, NeighbourColumnsAndBlocksLeftOfThePage) {
  // "def" follows "abc" (right edge 68) in another font. Its column would
  // touch "abc": it moves one further, and one more unless the blocks nearly
  // touch (the gap is at most the height in grid cells). A block left of the
  // page starts the line.
  struct Case {
    double defX;
    std::u16string expected;
  } cases[] = {
      {70, u"           abc def\r\n\r\n cut\r\n"},
      {71, u"           abc  def\r\n\r\n cut\r\n"},
  };
  for (const Case& c : cases) {
    TPDFTextFunnel funnel;
    funnel.MediaWidth = 200;
    funnel.MediaHeight = 100;
    Add(funnel, {u"abc", 50, 90});
    Add(funnel, {u"def", c.defX, 90, 12, "F2"});
    Add(funnel, {u"cut", -30, 60});
    funnel.LinkBlocksIntoLines();
    std::u16string text;
    funnel.GetLayoutText(text);
    EXPECT_EQ(text, c.expected) << c.defX;
  }
}

TEST(TextFunnelHostile, OutOfRangeNumbersAndNarrowOverlappingBlocks) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  TPDFTextFunnel funnel;
  funnel.MediaWidth = 1e300;
  funnel.MediaHeight = 1e300;
  Add(funnel, {u"nan", nan, 0});
  Add(funnel, {u"inf", 0, inf});
  Piece overflow{u"overflow", 1e308, 0};
  overflow.matrix = {1e10, 0, 0, 1, 0, 0};
  Add(funnel, overflow);
  EXPECT_TRUE(funnel.Blocks().empty());
  Add(funnel, {u"far", 1e300, -1e300});
  Add(funnel, {u"near", 0, 0});
  // Many narrow blocks on top of each other on one line.
  for (int i = 0; i < 200; ++i) {
    funnel.SetAllowJoin(false);
    Add(funnel, {u"i", double(i % 3), double(i % 2), 12, "F", "#000000", Identity, 0.5});
  }
  std::u16string text;
  funnel.GetTextListing(text);
  funnel.GetPlainText(text);
  EXPECT_NE(text.find(u"far"), std::u16string::npos);
  funnel.LinkBlocksIntoLines();
  funnel.GetLayoutText(text);
  EXPECT_LE(text.size(), size_t{1} << 27);

  funnel.GridCellWidth = 0;
  funnel.GridCellHeight = 0;
  funnel.LinkBlocksIntoLines();
  funnel.GetLayoutText(text);

  // Fewer offsets than characters.
  TPDFTextFunnel few;
  few.AddText(Identity, u"abc", {}, "F", 12, 0, 0, 18, 12, {0});
  ASSERT_EQ(few.Blocks().size(), 1u);
  EXPECT_EQ(few.Blocks()[0].CharX.size(), 3u);
}

}  // namespace

// A capture area taking whole words: a word stays whole when at least half
// of its box lies inside, else it goes, whether the text runs across the
// page or up it, and whether its words came in one piece or several; every
// output asked in turn gives the same words.
TEST(TextFunnelFilters, WholeWordsAreTakenWhenMostlyInside) {
  struct Case {
    const char* name;
    TPDFMatrix matrix;
    // The area in the piece's own space (left, bottom, right, top), mapped
    // into page space by the matrix.
    double left, bottom, right, top;
    Texts expected;
  } cases[] = {
      // "alpha" spans 0..30, "beta" 36..60, "gamma" 66..96 (6 a letter).
      {"across, cut through alpha and gamma", Identity, 14, -20, 82, 30, {u"alpha beta gamma"}},
      {"across, alpha and gamma mostly outside", Identity, 16, -20, 80, 30, {u"beta"}},
      {"across, cut along the line, mostly below", Identity, -10, -20, 200, 5, {}},
      {"across, cut along the line, mostly inside", Identity, -10, 5, 200, 40, {u"alpha beta gamma"}},
      {"up the page", TPDFMatrix{0, 1, -1, 0, 300, 100}, 14, -20, 82, 30, {u"alpha beta gamma"}},
      {"up the page, mostly outside", TPDFMatrix{0, 1, -1, 0, 300, 100}, 16, -20, 80, 30, {u"beta"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto map = [&](double x, double y) {
      return std::pair{c.matrix.A * x + c.matrix.C * y + c.matrix.E, c.matrix.B * x + c.matrix.D * y + c.matrix.F};
    };
    const auto [x0, y0] = map(c.left, c.bottom);
    const auto [x1, y1] = map(c.right, c.top);
    for (bool split : {false, true}) {
      SCOPED_TRACE(split ? "pieces cut inside words" : "one piece");
      TPDFTextFunnel f;
      f.MediaWidth = 612;
      f.MediaHeight = 792;
      f.JoinAcrossRuns = true;
      f.WholeWordsInArea = true;
      f.SetArea(std::min(x0, x1), std::max(y0, y1), std::fabs(x1 - x0), std::fabs(y1 - y0));
      if (split) {
        // "alp", "ha be", "ta gam", "ma", each placed where it stands.
        size_t at = 0;
        for (const std::u16string part : {u"alp", u"ha be", u"ta gam", u"ma"}) {
          Add(f, {part, 6.0 * static_cast<double>(at), 0, 12, "F1", "#000000", c.matrix});
          at += part.size();
        }
      } else {
        Add(f, {u"alpha beta gamma", 0, 0, 12, "F1", "#000000", c.matrix});
      }
      std::u16string plain;
      f.GetPlainText(plain);
      Texts lines;
      for (size_t from = 0, end; (end = plain.find(u"\r\n", from)) != std::u16string::npos; from = end + 2)
        lines.push_back(plain.substr(from, end - from));
      EXPECT_EQ(lines, c.expected);
      // Asked again, and as a listing, the same words.
      f.GetPlainText(plain);
      EXPECT_EQ(BlockTexts(f), c.expected);
    }
  }
}
