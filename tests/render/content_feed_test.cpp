// Page content read in pieces: however the pieces fall (inside a token, a
// string, a dictionary, a comment, an inline image, between the streams of
// a content array), the page draws exactly as from its whole content, and a
// content of any length is read through a window of bounded size.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "CorvanPDFLibraryContentFeed.h"
#include "CorvanPDFLibraryFlate.h"
#include "CorvanPDFLibraryRenderer.h"
#include "Messages.h"
#include "render_test_helpers.h"

using rendertest::RecordingCanvas;
using rendertest::RecordingRenderer;
using rendertest::TestDocument;

namespace {

struct Part {
  std::string text;
  enum {
    kPlain, kFlate, kTruncatedFlate, kHex, kPredictor,
    // Chains of filters, and streams that cannot be decoded.
    kTwiceFlate, kLZWUnderFlate, kHexThenFlate, kPNGRows, kDamagedLZW, kRowTooLong
  } coding;
};

// The text as LZW literals of 9 bits, a clear code before every 200 so that
// the width never grows.
std::string LZWLiterals(const std::string& text, bool damaged) {
  std::string out;
  uint32_t acc = 0;
  int bits = 0;
  auto put = [&](uint32_t code) {
    acc = (acc << 9) | code;
    bits += 9;
    while (bits >= 8) {
      out.push_back(static_cast<char>(acc >> (bits - 8)));
      bits -= 8;
    }
  };
  for (size_t i = 0; i < text.size(); ++i) {
    if (i % 200 == 0) put(256);
    put(static_cast<unsigned char>(text[i]));
  }
  // A code far past the next free one, and literals that must not be read.
  if (damaged) {
    put(511);
    for (unsigned char c : std::string(" 0 0 m 9 9 l S")) put(c);
  }
  put(257);
  if (bits > 0) out.push_back(static_cast<char>(acc << (8 - bits)));
  return out;
}

std::string StreamObject(const Part& p) {
  std::string data, filter;
  switch (p.coding) {
    case Part::kPlain:
      data = p.text;
      break;
    case Part::kFlate:
      data = EncodeFlateString(p.text);
      filter = " /Filter /FlateDecode";
      break;
    case Part::kTruncatedFlate:
      // Cut in its middle: what came before the cut is the content.
      data = EncodeFlateString(p.text);
      data.resize(data.size() / 2);
      filter = " /Filter [/Fl]";
      break;
    case Part::kHex:
      for (unsigned char c : p.text) {
        static const char* digits = "0123456789ABCDEF";
        data += digits[c >> 4];
        data += digits[c & 15];
      }
      data += '>';
      filter = " /Filter /ASCIIHexDecode";
      break;
    case Part::kPredictor: {
      // TIFF predictor 2 over rows of one byte leaves the bytes as they are.
      data = EncodeFlateString(p.text);
      filter = " /Filter /FlateDecode /DecodeParms << /Predictor 2 /Columns 1 >>";
      break;
    }
    case Part::kTwiceFlate:
      data = EncodeFlateString(EncodeFlateString(p.text));
      filter = " /Filter [/FlateDecode /Fl]";
      break;
    case Part::kLZWUnderFlate:
      data = EncodeFlateString(LZWLiterals(p.text, false));
      filter = " /Filter [/FlateDecode /LZWDecode]";
      break;
    case Part::kHexThenFlate: {
      const std::string flate = EncodeFlateString(p.text);
      for (unsigned char c : flate) {
        static const char* digits = "0123456789abcdef";
        data += digits[c >> 4];
        data += digits[c & 15];
        data += ' ';
      }
      data += '>';
      filter = " /Filter [/ASCIIHexDecode /FlateDecode]";
      break;
    }
    case Part::kPNGRows: {
      // Rows of 3 bytes, each under the Sub filter; the last one short.
      std::string rows;
      for (size_t i = 0; i < p.text.size(); i += 3) {
        rows += '\x01';
        for (size_t k = i; k < std::min(i + 3, p.text.size()); ++k)
          rows += static_cast<char>(p.text[k] - (k > i ? p.text[k - 1] : 0));
      }
      data = EncodeFlateString(rows);
      filter = " /Filter /FlateDecode /DecodeParms << /Predictor 11 /Columns 3 >>";
      break;
    }
    case Part::kDamagedLZW:
      data = EncodeFlateString(LZWLiterals(p.text, true));
      filter = " /Filter [/FlateDecode /LZWDecode]";
      break;
    case Part::kRowTooLong:
      // A row of four gibibytes: the stream cannot be decoded.
      data = EncodeFlateString(p.text);
      filter = " /Filter /FlateDecode /DecodeParms << /Predictor 12 /Colors 4 /Columns 1073741824 >>";
      break;
  }
  return "<< /Length " + std::to_string(data.size()) + filter + " >>\nstream\n" + data + "\nendstream";
}

// A one-page document whose /Contents is the array of the parts' streams.
std::string PageOf(const std::vector<Part>& parts) {
  std::vector<std::string> objects;
  std::string contents = "/Contents [";
  for (const Part& p : parts) {
    objects.push_back(StreamObject(p));
    contents += std::to_string(4 + objects.size()) + " 0 R ";
  }
  std::string pdf = pigmoratest::MakePdf(200, 200, "/XObject << /X 9 0 R >>", "", objects);
  pdf.replace(pdf.find("/Contents 4 0 R"), 15, contents + "]");
  return pdf;
}

// What one run of a page left: the canvas calls, the renderer's events and
// its message.
struct Outcome {
  std::string calls, events, message;
  bool operator==(const Outcome&) const = default;
};

// Runs the page with its content read in pieces of the given size, or whole
// (piece 0: a run whose progress is followed gathers its content first).
Outcome RunPage(const std::string& pdf, size_t piece) {
  TestDocument doc(pdf);
  RecordingRenderer renderer;
  doc.Attach(renderer);
  renderer.Dpi = 72;
  HWND window = nullptr;
  if (piece == 0) {
    window = RegisterMessageWindow([](UINT, WPARAM, LPARAM) -> LRESULT { return 0; });
    renderer.Settings.ProgressWindow = WindowToValue(window);
  } else {
    renderer.ContentPieceBytes = piece;
  }
  RecordingCanvas canvas;
  renderer.RenderContent(&canvas, doc.Page(), std::string(), nullptr);
  if (window != nullptr) UnregisterMessageWindow(window);
  Outcome out{canvas.Text(), "", renderer.MessageText};
  for (const std::string& e : renderer.Events) out.events += e + "\n";
  return out;
}

const char* const kContents[] = {
    // Numbers, names and operators of every length.
    "q 1 0 0 1 10 20 cm 0.5 g 0 0 m 100.25 0 l 100 100 l h f* Q /Name1/Name2 BMC EMC",
    // Literal strings with escapes and nested parentheses, hex strings.
    "BT /F1 12 Tf (a\\)b\\\\(c(d)e)f) Tj [(x) -250 <41 42 4> (y\\(z)] TJ (\\)) ' 1 2 (q) \" ET",
    // Dictionaries and comments.
    "/OC << /MCID 3 /Alt (a >> b) >> BDC % a comment ( < [ that runs\r0 0 m 5 5 l S EMC %last",
    // Arrays with nested and stray brackets.
    "[1 2] 0 d [ [3] ] TJ ] 1 w 2 2 m 3 3 l S",
    // Inline images: plain data holding what looks like operators, hex data,
    // and one that names far more data than follows.
    "q 10 0 0 10 5 5 cm BI /W 4 /H 2 /BPC 8 /CS /G ID \x01(<[EI\x02\x03\x04\x05\x06\x07 EI Q 1 1 m",
    "BI /W 2 /H 1 /BPC 8 /CS /RGB /F /AHx ID 0A0B0C0D0E0F> EI 4 4 m 5 5 l S /X Do",
    "BI /W 300 /H 300 /BPC 8 /CS /RGB ID \xFF\xFF EI 7 7 m",
    // Ends inside a string, a dictionary and a hex string.
    "0 0 m 1 1 l S (never closed \\",
    "0 0 m << /never /closed >",
    "2 2 m <4142",
};

}  // namespace

// The feed gives the bytes of the streams decoded whole and joined, for
// every way of coding the streams and of cutting the reads.
TEST(ContentFeed, PiecesJoinAsTheStreamsDecodedWhole) {
  const std::string text = "0 0 m 10 10 l S (a string) Tj";
  const std::vector<std::vector<Part>> cases = {
      {{text, Part::kFlate}},
      {{text, Part::kPlain}, {text, Part::kFlate}, {"", Part::kPlain}, {text, Part::kHex}},
      {{text, Part::kTruncatedFlate}, {text, Part::kPredictor}},
      {{"", Part::kFlate}, {text, Part::kTruncatedFlate}},
  };
  for (size_t c = 0; c < cases.size(); ++c) {
    TestDocument doc(PageOf(cases[c]));
    RecordingRenderer renderer;
    doc.Attach(renderer);
    // Each stream decoded whole, followed by a blank.
    std::string whole;
    auto* contents = static_cast<TPDFArray*>(doc.Page()->FindValue("Contents", false));
    for (int32_t i = 0; i < contents->Count(); ++i) {
      std::string decoded;
      static_cast<TPDFStream*>(doc.Resolve(contents->ItemAt(i)))->Decode(decoded);
      whole += decoded + ' ';
    }
    std::string gathered;
    renderer.GatherContent(doc.Page(), std::string(), nullptr, gathered);
    EXPECT_EQ(gathered, whole) << "case " << c;
    for (size_t piece : {size_t{1}, size_t{2}, size_t{3}, size_t{7}, size_t{4096}}) {
      TPDFContentFeed feed;
      renderer.FeedContent(doc.Page(), std::string(), nullptr, feed);
      std::string read, buffer(piece, '\0');
      while (size_t got = feed.Read(buffer.data(), piece)) read.append(buffer, 0, got);
      EXPECT_TRUE(feed.AtEnd());
      EXPECT_EQ(read, whole) << "case " << c << " piece " << piece;
    }
    // A limit cuts the content there.
    TPDFContentFeed feed;
    feed.Limit = 5;
    renderer.FeedContent(doc.Page(), std::string(), nullptr, feed);
    std::string buffer(64, '\0');
    buffer.resize(feed.Read(buffer.data(), buffer.size()));
    EXPECT_EQ(buffer, whole.substr(0, 5));
    EXPECT_EQ(feed.Read(buffer.data(), buffer.size()), 0u);
  }
}

// Every content of the table, as one compressed stream and split over a
// content array at every byte, draws the same whether its content is read
// whole or in pieces of any size.
TEST(ContentFeed, StreamedParseEqualsWholeParse) {
  for (const char* content : kContents) {
    const std::string text = content;
    std::vector<std::vector<Part>> layouts = {{{text, Part::kFlate}}, {{text, Part::kPlain}}};
    for (size_t cut = 1; cut < text.size(); cut += 3)
      layouts.push_back({{text.substr(0, cut), Part::kFlate}, {text.substr(cut), Part::kPlain}});
    for (const std::vector<Part>& layout : layouts) {
      const std::string pdf = PageOf(layout);
      const Outcome whole = RunPage(pdf, 0);
      // Pieces of one byte cut every token; the larger ones cut some tokens
      // and leave others whole in one piece.
      std::vector<size_t> pieces = {1, 7};
      if (layout.size() == 1) pieces = {1, 2, 3, 5, 8, 64};
      for (size_t piece : pieces) {
        const Outcome streamed = RunPage(pdf, piece);
        EXPECT_TRUE(streamed == whole) << "content " << text.substr(0, 30) << " parts " << layout.size()
                                       << " first " << layout[0].text.size() << " piece " << piece << "\n"
                                       << streamed.calls << streamed.events << "--- whole:\n"
                                       << whole.calls << whole.events;
      }
    }
  }
}

namespace {

// Notes the most content the run holds at once, at each XObject it draws.
class WindowWatcher : public RecordingRenderer {
public:
  size_t Largest = 0;
  int64_t Drawn = 0;

protected:
  void DrawXObject(const std::string&) override {
    Largest = std::max(Largest, Run->Content.capacity());
    ++Drawn;
  }
};

}  // namespace

// A stream that inflates to 16 MB is drawn through a window of a few
// pieces; the run ends where the content ends.
TEST(ContentFeed, LongContentIsReadThroughABoundedWindow) {
  std::string block;
  while (block.size() < (size_t{1} << 20)) block += "/X Do ";
  std::string text;
  text.reserve(size_t{16} << 20);
  while (text.size() + block.size() <= (size_t{16} << 20)) text += block;
  const int64_t operators = static_cast<int64_t>(text.size() / 6);
  TestDocument doc(PageOf({{text, Part::kFlate}}));
  std::string().swap(text);
  WindowWatcher renderer;
  doc.Attach(renderer);
  RecordingCanvas canvas;
  renderer.RenderContent(&canvas, doc.Page(), std::string(), nullptr);
  EXPECT_EQ(renderer.MessageText, "");
  EXPECT_EQ(renderer.Drawn, operators);
  EXPECT_LE(renderer.Largest, 4 * renderer.ContentPieceBytes);
}

// How much a feed can still give is known where it holds bytes only (a
// pattern cell's content, read into a buffer of its size), as it is read,
// and up to its limit; a stream's decoded size is not known before it is
// read.
TEST(ContentFeed, BytesLeftAreKnownForBytesOnly) {
  TestDocument doc(PageOf({{"0 0 1 1 re f", Part::kFlate}}));
  TPDFStream* stream = nullptr;
  for (int number = 1; number < 10 && stream == nullptr; ++number)
    if (TPDFObject* object = doc.Find(number); object != nullptr && object->KindTag() == 'S')
      stream = static_cast<TPDFStream*>(object);
  ASSERT_NE(stream, nullptr);
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, bool>> bytes;  // parts and whether a blank follows
    bool withStream;
    size_t limit, readFirst, left;
  };
  const std::vector<Case> cases = {
      {"nothing", {}, false, SIZE_MAX, 0, 0},
      {"one part", {{"1 0 0 rg", false}}, false, SIZE_MAX, 0, 8},
      {"parts joined by blanks", {{"q", true}, {"Q", true}}, false, SIZE_MAX, 0, 4},
      {"read in part", {{"0 0 m 5 5 l S", false}}, false, SIZE_MAX, 4, 9},
      {"read to the end", {{"abc", true}}, false, SIZE_MAX, 10, 0},
      {"up to the limit", {{"0123456789", false}}, false, 6, 2, 4},
      {"a stream among the parts", {{"q", true}}, true, SIZE_MAX, 0, SIZE_MAX},
  };
  for (const Case& c : cases) {
    TPDFContentFeed feed;
    feed.Limit = c.limit;
    for (const auto& [text, blank] : c.bytes) feed.AddBytes(text, blank);
    if (c.withStream) feed.AddStream(stream, false);
    std::string first(c.readFirst, '\0');
    first.resize(feed.Read(first.data(), first.size()));
    EXPECT_EQ(feed.BytesLeftIfKnown(), c.left) << c.name;
    if (c.left == SIZE_MAX) continue;
    // What is left is what the feed then gives.
    std::string rest(c.left + 8, '\0');
    EXPECT_EQ(feed.Read(rest.data(), rest.size()), c.left) << c.name;
    EXPECT_EQ(feed.BytesLeftIfKnown(), 0u) << c.name;
  }
}

namespace {

// A page of lines of a Type 3 font's glyph, a square its procedure fills.
std::string SquaresPage(int lines) {
  const std::string proc = "1000 0 0 0 1000 1000 d1 0 0 1000 1000 re f";
  const std::string font =
      "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 0 0] "
      "/CharProcs << /sq 6 0 R >> /Encoding << /Differences [65 /sq] >> /FirstChar 65 /LastChar 65 /Widths [1000] >>";
  std::string content = "BT /T3 4 Tf 4 TL 0 200 Td\n";
  for (int i = 0; i < lines; ++i) content += "(AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA) '\n";
  return pigmoratest::MakePdf(200, 200, "/Font << /T3 5 0 R >>", content + "ET",
                              {font, "<< /Length " + std::to_string(proc.size()) + " >>\nstream\n" + proc +
                                         "\nendstream"});
}

}  // namespace

// A Type 3 glyph's procedure, some forty bytes, is read into a piece of
// its size each time the glyph is shown, not into a piece of the size a
// page's content starts with (4 KiB): a page drawn again comes out the
// same, and ten more lines of glyphs allocate less than a KiB a glyph.
TEST(ContentFeed, GlyphProceduresAreReadIntoPiecesOfTheirSize) {
  constexpr int kLines = 10, kGlyphsPerLine = 50;
  const rendertest::DrawnTwice some = rendertest::DrawTwice(SquaresPage(kLines)),
                               more = rendertest::DrawTwice(SquaresPage(2 * kLines));
  EXPECT_TRUE(pigmoratest::BmpFile(some.again) == pigmoratest::BmpFile(some.first));
  EXPECT_TRUE(pigmoratest::BmpFile(more.again) == pigmoratest::BmpFile(more.first));
  EXPECT_GT(pigmoratest::DifferingShare(some.first, more.first, 0), 0.0) << "the squares drawn";
  ASSERT_GE(more.allocated, 0) << "the bytes allocated were not counted";
  const int64_t perGlyph = (more.allocated - some.allocated) / (kLines * kGlyphsPerLine);
  EXPECT_LT(perGlyph, 1024) << some.allocated << " " << more.allocated;
}

// Streams under chains of filters are read a piece at a time and draw as
// the same content unfiltered; a stream that cannot be decoded, or whose
// data is damaged part way, ends itself with what came before, and the
// page's streams after it are drawn as ever (the peers draw them).
TEST(ContentFeed, FilterChainsAndFailedStreams) {
  const std::string first = "q 1 0 0 rg 0 0 m 100.25 0 l 100 100 l h f Q /Span << /Alt (a\\)b) >> BDC EMC";
  const std::string second = "0 0 1 RG 2 2 m 50 50 l S";
  struct Case {
    const char* name;
    int coding;
    std::string drawn;  // what the first stream draws
  };
  const std::vector<Case> cases = {
      {"two Flate layers", Part::kTwiceFlate, first},
      {"LZW under Flate", Part::kLZWUnderFlate, first},
      {"hex, then Flate", Part::kHexThenFlate, first},
      {"rows under the PNG filters", Part::kPNGRows, first},
      {"LZW damaged after its content", Part::kDamagedLZW, first},
      {"a predictor row too long to make", Part::kRowTooLong, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string coded = PageOf({{first, static_cast<decltype(Part::coding)>(c.coding)}, {second, Part::kPlain}});
    const std::string plain = PageOf({{c.drawn, Part::kPlain}, {second, Part::kPlain}});
    const Outcome expected = RunPage(plain, 4096);
    for (size_t piece : {size_t{0}, size_t{5}, size_t{4096}}) {
      const Outcome got = RunPage(coded, piece);
      EXPECT_TRUE(got == expected) << "piece " << piece << "\n" << got.calls << got.events << got.message
                                   << "--- expected:\n" << expected.calls << expected.events;
    }
  }
}

// A stream that hooks see before and after it is decoded (an encrypted
// file's, read by the fast reader) is decoded whole, and its damage is told
// as that of a stream read as the feed goes: the same bytes, and the
// content marked incomplete alike.
TEST(ContentFeed, DamageIsToldAlikeWhenHooksSeeTheStream) {
  const std::string text = "0 0 m 10 10 l S (a string) Tj";
  const struct {
    const char* name;
    std::vector<Part> parts;
    bool damaged;
  } cases[] = {
      {"intact Flate", {{text, Part::kFlate}, {text, Part::kPlain}}, false},
      {"Flate cut short", {{text, Part::kTruncatedFlate}, {text, Part::kPlain}}, true},
      {"LZW damaged after its content", {{text, Part::kDamagedLZW}, {text, Part::kFlate}}, true},
      {"two Flate layers", {{text, Part::kTwiceFlate}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestDocument doc(PageOf(c.parts));
    RecordingRenderer plain;
    doc.Attach(plain);
    std::string read;
    plain.GatherContent(doc.Page(), std::string(), nullptr, read);
    EXPECT_EQ(plain.ContentIncomplete, c.damaged);

    RecordingRenderer hooked;
    doc.Attach(hooked);
    int before = 0, after = 0;
    hooked.OnDecryptStream = [&before](TPDFStream*, TPDFObject*) { ++before; };
    hooked.OnEncryptStream = [&after](TPDFStream*, TPDFObject*) { ++after; };
    std::string decoded;
    hooked.GatherContent(doc.Page(), std::string(), nullptr, decoded);
    EXPECT_EQ(before, static_cast<int>(c.parts.size()));
    EXPECT_EQ(after, before);
    EXPECT_EQ(decoded, read);
    EXPECT_EQ(hooked.ContentIncomplete, c.damaged);
  }
}
