// The sink for the text of one rendered page: positioned pieces of text are
// filtered and joined into blocks (runs of words that share font, colour and
// orientation and follow each other on one baseline), which are then written
// as a listing, as plain text or as a layout text on a character grid.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "CorvanPDFLibraryGenericCanvas.h"

// The colour of a piece: "#" and six hexadecimal digits (or the CMYK form),
// and its components.
struct TPDFTextColor {
  std::string ColourText;
  std::vector<double> ColourComponents;
};

// One joined block. Corners are in page space: 1 the start of the baseline
// box, 2 lower right, 3 upper right, 4 upper left.
struct TPDFTextFunnelBlock {
  TPDFPoint Corner1, Corner2, Corner3, Corner4;
  std::u16string Text;
  std::vector<double> CharX;  // page-space x of every character of Text
  std::string FontName;
  std::string MatrixKey;
  std::string ColourText;
  double FontSize = 0;
  // Integer box measured from the page top, recomputed before every output.
  int32_t BoxLeft = 0, BoxTop = 0, BoxRight = 0, BoxBottom = 0, BoxWidth = 0, BoxHeight = 0;
  // Sort-list positions of the blocks to the left and right on the same
  // line; -1 for none.
  int32_t PrevInLine = -1, NextInLine = -1;
  bool Placed = false;
  int32_t MidY = 0;
  std::vector<double> ColourComponents;
  // While a capture area takes whole words: the page-space bounds (left,
  // bottom, right, top) of every character of Text; a blank put between
  // pieces has none (its left above its right).
  std::vector<std::array<double, 4>> CharBoxes;
  // Page y of the baseline of the block's last piece on its line, and the
  // font and size of its last piece.
  double BaselineY = 0;
  std::string LastFontName;
  double LastFontSize = 0;
};

class TPDFTextFunnel {
public:
  TPDFTextFunnel();
  ~TPDFTextFunnel();
  TPDFTextFunnel(const TPDFTextFunnel&) = delete;
  TPDFTextFunnel& operator=(const TPDFTextFunnel&) = delete;

  // Empties the blocks; the settings stay.
  void Clear();
  // Filters one piece and joins it to a block or starts a new one. X, Y,
  // Width, Height and the character offsets (one per character of Text,
  // along the piece's x axis) are in the piece's own space, which Matrix
  // maps into page space.
  void AddText(const TPDFMatrix& Matrix, const std::u16string& Text, const TPDFTextColor& Colour,
               const std::string& FontName, double FontSize, double X, double Y, double Width, double Height,
               const std::vector<double>& CharOffsets);
  void SetAllowJoin(bool Value) { JoinNext = Value; }
  // The text showing left out a blank before the next piece (its word
  // spacing stands for it): that piece does not run on into the word before
  // it without a blank, wherever its glyphs stand.
  void SetBlankBefore() { BlankBefore = true; }
  // The capture area in page space; Top is above Top - Height. A character
  // is taken when the middle of its box lies in it.
  void SetArea(double Left, double Top, double Width, double Height);

  // Font, colour, size, the four corners and the text of every block.
  void GetTextListing(std::u16string& Text);
  // One block per line.
  void GetPlainText(std::u16string& Text);
  // Sorts the blocks left to right and links them into lines, for
  // GetLayoutText.
  void LinkBlocksIntoLines();
  // The lines linked by the last LinkBlocksIntoLines on a character grid.
  void GetLayoutText(std::u16string& Text);

  // Blocks in arrival order, and the sort list of the last output.
  const std::vector<TPDFTextFunnelBlock>& Blocks() const { return blocks_; }
  const std::vector<int32_t>& SortList() const { return sortList_; }

  // Settings.
  int32_t OriginCorner = 0;  // listing origin: 0 bottom-left, 1 top-left, 2 top-right, 3 bottom-right
  double UnitScale = 1.0;    // listing units per point
  double MediaWidth = 0;
  double MediaHeight = 0;
  bool KeepWordsApart = false;
  bool ListCharWidths = false;
  bool JoinNext = true;
  // A blank stood before the next piece: a blank piece was accepted last,
  // or SetBlankBefore was called since. A join that would glue the piece to
  // its block's last word puts a blank between them instead.
  bool BlankBefore = false;
  double GapFactor = 0.7;
  bool JoinAnyFont = false;
  bool JoinAnyColour = false;
  bool JoinAnyMatrix = false;
  // Pieces that continue a line join its block whatever their font, colour
  // or matrix, also when raised or lowered within the line (an index, a
  // small capital, a logo set letter by letter): their blanks are those of
  // the line, and the block keeps the line's baseline.
  bool JoinAcrossRuns = false;
  bool ReadingOrder = false;
  bool OmitDescent = false;
  bool DropOverlaps = false;
  bool DropOnlyDuplicates = false;
  bool CutAtDoubleBlank = false;
  // Copied from the settings record; the capture area keeps the characters
  // that lie inside it whether it is set or not.
  bool TrimCharsToArea = false;
  bool LastBlockOnly = false;
  bool SkipRotated = false;
  bool TrimBlanks = false;
  bool KeepControlChars = false;
  bool DropUnderscoreRuns = false;
  bool HasCaptureArea = false;
  // The capture area takes whole words: a word stays when at least half of
  // its box lies inside the area, else it is left out, never cut. Without
  // it the area keeps the characters whose box's middle lies inside.
  bool WholeWordsInArea = false;
  double CaptureLeft = 0, CaptureTop = 0, CaptureRight = 0, CaptureBottom = 0;
  bool ColourAsCMYK = false;
  double GridCellHeight = 8.0;
  double GridCellWidth = 5.0;

private:
  void PrepareBlocks();
  void SortForReading();
  int32_t FindJoinCandidate(const TPDFPoint& P, double Top, bool Upright, double FontSize, const std::string& FontName,
                            const std::string& ColourText, const std::string& MatrixKey, bool& FirstPass) const;
  bool WithinLine(const TPDFTextFunnelBlock& Block, const TPDFPoint& P, double Top, bool Upright,
                  double FontSize, const std::string& FontName) const;
  bool FilterPiece(const TPDFMatrix& Matrix, std::u16string& text, std::vector<double>& rel, double& X, double Y,
                   double& Width, double Height) const;
  bool DropBlanksWithoutRoom(int32_t target, std::u16string& text, std::vector<double>& xs, double FontSize);
  void JoinBlock(int32_t target, const std::u16string& text, const std::vector<double>& xs, const TPDFPoint& c2,
                 const TPDFPoint& c3, bool firstPass, bool wordGap, bool keepBaseline);
  void KeepWholeWordsInArea();
  void IndexBlock(int32_t Index);
  void UnindexBlock(int32_t Index);

  std::vector<TPDFTextFunnelBlock> blocks_;
  std::vector<int32_t> sortList_;
  // The key of the last matrix seen (a, b, c, d).
  bool keyCached_ = false;
  std::array<double, 4> keyMatrix_{};
  std::string keyText_;
  // Blocks by the y of their Corner2, to find join candidates near a point.
  std::multimap<double, int32_t> byBaseline_;
  // The baseline (page y), font and size of the piece being added.
  double pieceBaseline_ = 0;
  std::string pieceFontName_;
  double pieceFontSize_ = 0;
};

// A text in reading order. Glyphs stand on the page left to right, so
// right-to-left writing arrives reversed: a text that is mostly right to
// left is read from its right end, its left-to-right runs (numbers, Latin
// words) kept as they are; in a text mostly left to right only its
// right-to-left runs are reversed. Text without right-to-left characters
// stays as it is. LogicalOrderPositions gives, for every character of the
// result, its position in Text.
std::u16string LogicalOrder(const std::u16string& Text);
std::vector<size_t> LogicalOrderPositions(const std::u16string& Text);

// A quoted field of a text listing: CR and LF become blanks, so that a field
// never ends its line; a double quote and a backslash get a backslash before
// them, so that a field never ends before its closing quote.
void AppendQuotedField(std::u16string& Out, const std::u16string& Text);
