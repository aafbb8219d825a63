// The object syntax parser: tokens, containers, references, strings and
// names, its tolerance, and its limits on hostile text.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>

#include "CorvanPDFLibraryStructure.h"
#include "Rtl.h"

namespace {

// A plain description of a parsed object, independent of the writer.
std::string Describe(const TPDFObject* obj) {
  // Renders each kind through its one-letter KindTag so the expectations are plain strings that do
  // not depend on the library's writer; a null pointer gives "nil", which stays distinct from
  // "null", the text of a parsed null object.
  if (!obj) return "nil";
  switch (obj->KindTag()) {
    case '0': return "null";
    case 'B': return static_cast<const TPDFBoolean*>(obj)->Value() ? "true" : "false";
    case 'n': {
      char buffer[40];
      // %.17g prints enough digits to tell any two doubles apart, yet shows 1e2 as 100 and .5 as
      // 0.5, so the expectations can be written as ordinary decimals.
      std::snprintf(buffer, sizeof buffer, "%.17g", static_cast<const TPDFNumeric*>(obj)->Value());
      return buffer;
    }
    case 's': {
      const auto* s = static_cast<const TPDFString*>(obj);
      std::string out = s->IsHex() ? "<" : "(";
      for (unsigned char c : s->Value()) {
        // A backslash byte is always shown as \x5C and never as itself, so an expectation such as
        // "(\\x5Cq)" means the byte was kept and cannot be mistaken for an escape left in the
        // source text.
        if (c >= 32 && c < 127 && c != '\\') {
          out += static_cast<char>(c);
        } else {
          char buffer[8];
          std::snprintf(buffer, sizeof buffer, "\\x%02X", c);
          out += buffer;
        }
      }
      return out + (s->IsHex() ? ">" : ")");
    }
    case 'N': return "/" + static_cast<const TPDFName*>(obj)->Value();
    case 'I': {
      const auto* r = static_cast<const TPDFIndRef*>(obj);
      return "R(" + std::to_string(r->RefObjectNumber()) + "," + std::to_string(r->RefGeneration()) + ")";
    }
    case 'A': {
      const auto* a = static_cast<const TPDFArray*>(obj);
      std::string out = "[";
      for (int32_t i = 0; i < a->Count(); ++i) out += (i ? " " : "") + Describe(a->ItemAt(i));
      return out + "]";
    }
    case 'D': {
      const auto* d = static_cast<const TPDFDictionary*>(obj);
      std::string out = "{";
      for (int32_t i = 0; i < d->Count(); ++i)
        out += (i ? " " : "") + Describe(d->EntryAt(i).Key) + ":" + Describe(d->EntryAt(i).Value);
      return out + "}";
    }
    // An unknown tag gives "?", which no expectation uses, so a new kind fails every comparison
    // instead of matching by chance.
    default: return "?";
  }
}

// consumed counts the characters read from position 1, leading blanks and comments included, so "
// % comment\n 42" gives 14; "null" with 0 means nothing was read.
struct ParseCase {
  std::string text;
  std::string described;
  int64_t consumed;
};

// Each case gets its own store, and consumed starts at -1 so that a parse which never sets it
// fails the second check.
void ExpectParses(const std::vector<ParseCase>& cases) {
  for (const ParseCase& c : cases) {
    TPDFStructure store;
    int64_t consumed = -1;
    // Positions are 1-based: position 1 is the first character of the text.
    TPDFObject* obj = store.ParseObject(c.text, consumed, 1);
    EXPECT_EQ(Describe(obj), c.described) << c.text;
    EXPECT_EQ(consumed, c.consumed) << c.text;
  }
}

}  // namespace

TEST(StructureParser, ContainersAndReferences) {
  const std::string page = "<< /Type /Page /Parent 3 0 R /MediaBox [0 0 612 792] >>";
  // The number 2 where a key belongs ends "<< /A 1 2 /B 3 >>" with only /A, and the 12 characters
  // consumed reach the end of "/B", the object read after it. "1 0 obj" reads just the number 1
  // and "1.0 0 R" just 1.0, while "1 0.5 R" and "15E-1 0 R" still give R(1,0). -1 and 2147483648
  // stay plain numbers, but 2147483647 with generation 65535 forms a reference. In an array a
  // refused R ends the array after "[-3 0 ", six characters.
  ExpectParses({
      {page, "{/Type:/Page /Parent:R(3,0) /MediaBox:[0 0 612 792]}", static_cast<int64_t>(page.size())},
      {"<< /A 1 2 /B 3 >>", "{/A:1}", 12},
      // A bare word where a key belongs is passed over when a key follows;
      // keywords of the file structure still end the dictionary.
      {"<< /BaseFont /Arial,Unicode MS /Subtype /Type0 >>", "{/BaseFont:/Arial,Unicode /Subtype:/Type0}", 49},
      {"<< /A 1 foo /B 2 >>", "{/A:1 /B:2}", 19},
      {"<< /A 1 foo bar /B 2 >>", "{/A:1}", 8},
      {"<< /A 1 obj /B 2 >>", "{/A:1}", 8},
      {"<< /A 1 /A 2 >>", "{/A:2}", 15},
      // A signed number does not cut the dictionary short.
      {"<< /Rotate +90 /Contents 4 0 R >>", "{/Rotate:90 /Contents:R(4,0)}", 33},
      {"<< /X --3 /Y 1e2 /Z 2 >>", "{/X:-3 /Y:100 /Z:2}", 24},
      {"[+1 -2 +3.5]", "[1 -2 3.5]", 12},
      {"<< /A << /B 1 >> /C [<< >>] >>", "{/A:{/B:1} /C:[{}]}", 30},
      {"<<>>", "{}", 4},
      {"<</A 1", "{/A:1}", 6},
      {"[1 2 R 3]", "[R(1,2) 3]", 9},
      {"[1 2 3]", "[1 2 3]", 7},
      {"[]", "[]", 2},
      {"[1 (a", "[1]", 3},
      {"1 0 RG", "R(1,0)", 5},
      {"1 0 R", "R(1,0)", 5},
      {"1 0 obj", "1", 1},
      {"1.0 0 R", "1", 3},
      {"1 0.5 R", "R(1,0)", 7},
      {"15E-1 0 R", "R(1,0)", 9},
      // A reference needs numbers that fit its fields.
      {"-1 0 R", "-1", 2},
      {"2147483648 0 R", "2147483648", 10},
      {"2147483647 65535 R", "R(2147483647,65535)", 18},
      {"1 2147483648.0 R", "1", 1},
      {"[-3 0 R]", "[-3 0]", 6},
  });
}

TEST(StructureParser, NumbersKeywordsAndNothing) {
  // A number ends at the first character that cannot continue it: "1.5.3" stops after 3
  // characters, "5endobj" and "5e" after 1, so an exponent marker without digits is left unread,
  // and a lone sign reads as 0. A keyword needs a delimiter after it: "true]" and "false/" read,
  // while "trueish" and "true}" give nothing.
  ExpectParses({
      {"12345678", "12345678", 8},
      {"123456789", "123456789", 9},
      {".5", "0.5", 2},
      {"5.", "5", 2},
      {"-", "0", 1},
      {"-.25", "-0.25", 4},
      {"1.5.3", "1.5", 3},
      {"1E5", "100000", 3},
      // Signs and exponents as PDF readers take them.
      {"+5", "5", 2},
      {"+20", "20", 3},
      {"+.5", "0.5", 3},
      {"-.5", "-0.5", 3},
      {"4.", "4", 2},
      {"--3", "-3", 3},
      {"+", "0", 1},
      {"1e2", "100", 3},
      {"1e-2", "0.01", 4},
      {"1E+2", "100", 4},
      {"5endobj", "5", 1},
      {"5e", "5", 1},
      {"true", "true", 4},
      {"true]", "true", 4},
      {"true ", "true", 4},
      {"false/", "false", 5},
      {"null", "null", 4},
      {"trueish", "null", 0},
      {"true}", "null", 0},
      {"", "null", 0},
      {"   ", "null", 0},
      {"% only a comment\r\n", "null", 0},
      {" % comment\n 42", "42", 14},
      {"]", "null", 0},
      {"{", "null", 0},
      {"(", "null", 0},
      {"<", "null", 0},
      {"/", "null", 0},
      {"abc", "null", 0},
  });
  TPDFStructure store;
  int64_t consumed = 0;
  // 1.5E-3 has no exact double, so the value is checked within 1e-18; consumed 6 shows the
  // exponent's sign and digit are read.
  TPDFObject* exponent = store.ParseObject("1.5E-3", consumed, 1);
  ASSERT_EQ(exponent->KindTag(), 'n');
  EXPECT_NEAR(static_cast<TPDFNumeric*>(exponent)->Value(), 0.0015, 1e-18);
  EXPECT_EQ(consumed, 6);
}

TEST(StructureParser, StringsAndNames) {
  // An octal escape takes at most three digits, so "\0053" is the byte 5 followed by '3', and
  // "\777" (511) keeps its low eight bits, 0xFF. An unescaped CR LF or CR becomes one LF, a
  // backslash before a line end removes both, and an unknown escape such as \q keeps its
  // backslash. An odd count of hex digits pads the last one with 0, so "<901FA>" ends with A0. In
  // names #hh is decoded only for two hex digits giving a nonzero byte; "{" ends a name but "}"
  // does not.
  ExpectParses({
      {"(a\\(b\\)c)", "(a(b)c)", 9},
      {"(x\\101y)", "(xAy)", 8},
      {"(\\0053)", "(\\x053)", 7},
      {"(a\\\r\nb)", "(ab)", 7},
      {"(a\\\nb)", "(ab)", 6},
      {"(a\r\nb)", "(a\\x0Ab)", 6},
      {"(a\rb)", "(a\\x0Ab)", 5},
      {"(\\q)", "(\\x5Cq)", 4},
      {"(\\8)", "(\\x5C8)", 4},
      {"(\\b\\f\\n\\r\\t)", "(\\x08\\x0C\\x0A\\x0D\\x09)", 12},
      {"(\\777)", "(\\xFF)", 6},
      {"(a(b)c)", "(a(b)c)", 7},
      {"(a(b)c", "null", 0},
      {"(a\\)", "(a\\x5C)", 4},
      {"(a\\\\)", "(a\\x5C)", 5},
      {"()", "()", 2},
      {"<48 65 6C 6C 6F>", "<Hello>", 16},
      {"<48656c6c6f>", "<Hello>", 12},
      {"<901FA>", "<\\x90\\x1F\\xA0>", 7},
      {"<>", "<>", 2},
      {"<4142", "<A@>", 5},
      {"<<>", "<>", 3},
      {"/A#42C", "/ABC", 6},
      {"/A#4", "/A#4", 4},
      {"/A#4G", "/A#4G", 5},
      {"/A#00B", "/A#00B", 6},  // a name never holds the byte 0
      {"/##00##", "/##00##", 7},
      {"/ x", "/", 1},
      {"/Name/Other", "/Name", 5},
      {"/a{b", "/a", 2},
      {"/a}b", "/a}b", 4},
  });
}

// Unlike ParseObject, this static decoder drops the backslash of an unknown escape ("(\\q)" gives
// "q", "(\\8)" gives "8"), keeps a bare CR as it is and reads "(a\\)" as "a)"; text that does not
// start with "(", or ends inside an escape, gives an empty result.
TEST(StructureParser, DecodeLiteralStringOfContentStreamTokens) {
  struct Case { std::string token, bytes; };
  const Case cases[] = {
      {"(\\q)", "q"},        {"(a\\)", "a)"},        {"(\\101)", "A"},        {"(\\1012)", "A2"},
      {"(\\12)", "\n"},      {"(\\1)", "\x01"},      {"(a\\\r\nb)", "ab"},   {"(a\\\nb)", "ab"},
      {"(a\rb)", "a\rb"},    {"(\\(\\)\\\\)", "()\\"}, {"(\\b\\t\\n\\f\\r)", "\b\t\n\f\r"},
      {"()", ""},            {"(", ""},              {"", ""},               {"x", ""},
      {"(\\", ""},           {"(\\\r", ""},          {"(\\8)", "8"},
  };
  for (const Case& c : cases) EXPECT_EQ(TPDFStructure::DecodeLiteralString(c.token), c.bytes) << c.token;
}

TEST(StructureParser, StartPositionAndWhatStaysInTheStore) {
  TPDFStructure store;
  int64_t consumed = -1;
  // Position 3 is the blank before "12", so consumed 3 covers " 12"; position 0 and a position
  // past the end both read nothing and report 0.
  EXPECT_EQ(Describe(store.ParseObject("xx 12 yy", consumed, 3)), "12");
  EXPECT_EQ(consumed, 3);
  EXPECT_EQ(Describe(store.ParseObject("12", consumed, 0)), "null");
  EXPECT_EQ(consumed, 0);
  EXPECT_EQ(Describe(store.ParseObject("12", consumed, 3)), "null");
  EXPECT_EQ(consumed, 0);
  // ParseText reads from the start of the text and passes over leading blanks.
  EXPECT_EQ(Describe(store.ParseText("  /X")), "/X");

  // The objects read for a key that is not a name stay registered.
  store.Clear();
  TPDFObject* dict = store.ParseText("<< /A 1 2 /B 3 >>");
  std::vector<std::string> registered;
  // Objects() lists what the store registered, the dictionary first; the non-name key 2 and the /B
  // read after it stay registered although the dictionary dropped them, and parsing marks none of
  // them changed.
  for (int32_t i = 0; i < store.Count(); ++i) registered.push_back(Describe(store.Objects()[i]));
  EXPECT_EQ(registered, (std::vector<std::string>{"{/A:1}", "/A", "1", "2", "/B"}));
  for (int32_t i = 0; i < store.Count(); ++i) EXPECT_FALSE(store.Objects()[i]->Changed()) << registered[i];
  EXPECT_FALSE(dict->IsChanged());

  // Parsed key names are the parsed objects, not the store's common names.
  store.Clear();
  auto* a = static_cast<TPDFDictionary*>(store.ParseText("<< /Type /Page >>"));
  auto* b = static_cast<TPDFDictionary*>(store.ParseText("<< /Type /Page >>"));
  // Each parse makes its own key objects, so equal keys from two texts are different pointers, and
  // none of them is one of the store's common names.
  EXPECT_NE(a->EntryAt(0).Key, b->EntryAt(0).Key);
  EXPECT_FALSE(a->EntryAt(0).Key->IsCommon());
}

TEST(StructureParser, ArraysOfReferencesAreSizedByTheirRCount) {
  TPDFStructure store;
  // Room is reserved from the "R" characters counted up to the closing bracket: three references
  // give three items and no spare room.
  auto* kids = static_cast<TPDFArray*>(store.ParseText("[1 0 R 2 0 R 3 0 R]"));
  EXPECT_EQ(kids->Count(), 3);
  EXPECT_EQ(kids->Spare(), 0);
  EXPECT_EQ(kids->Items().size(), 3u);
  // R characters count wherever they stand, so "[1 0 R RRR]" holds four against one item and
  // leaves Spare 3; the R after "]" is outside the count.
  auto* odd = static_cast<TPDFArray*>(store.ParseText("[1 0 R RRR] R"));
  EXPECT_EQ(odd->Count(), 1);
  EXPECT_EQ(odd->Spare(), 3);
  // With fewer R characters than items there is still no spare room.
  auto* numbers = static_cast<TPDFArray*>(store.ParseText("[1 (R) 2]"));
  EXPECT_EQ(numbers->Spare(), 0);
}

TEST(StructureParser, NumbersTooLargeForADoubleGiveNull) {
  TPDFStructure store;
  int64_t consumed = -1;
  // 1E400 overflows a double, which makes the whole array null with nothing consumed, not an array
  // with a gap.
  EXPECT_EQ(Describe(store.ParseObject("[1 2 1E400]", consumed, 1)), "null");
  EXPECT_EQ(consumed, 0);
  EXPECT_EQ(Describe(store.ParseObject(std::string(400, '9'), consumed, 1)), "null");
  // A generation that is no valid integer text reads as 0.
  EXPECT_EQ(Describe(store.ParseObject("1 " + std::string(400, '9') + " R", consumed, 1)), "R(1,0)");
}

TEST(StructureParser, NestingIsCappedAndHostileTextEndsQuickly) {
  TPDFStructure store;
  int64_t consumed = -1;
  // Exactly the limit reads; one level more gives up the object.
  std::string deepest = std::string(PDFMaxParseDepth, '[') + std::string(PDFMaxParseDepth, ']');
  TPDFObject* obj = store.ParseObject(deepest, consumed, 1);
  EXPECT_EQ(obj->KindTag(), 'A');
  EXPECT_EQ(consumed, static_cast<int64_t>(deepest.size()));
  std::string text;
  obj->WriteToString(text);
  // Writing the deepest array and parsing that text again gives the same description.
  EXPECT_EQ(Describe(store.ParseText(text)), Describe(obj));
  std::string tooDeep = "[" + deepest + "]";
  // One level past the limit drops the whole object and reports nothing consumed, instead of
  // returning the part inside the limit.
  EXPECT_EQ(Describe(store.ParseObject(tooDeep, consumed, 1)), "null");
  EXPECT_EQ(consumed, 0);

  // A megabyte of brackets, of dictionary openers, of nested reference arrays.
  store.Clear();
  // Each of the three inputs is about 1<<20 = 1048576 bytes and none closes its containers, so all
  // give null; the count check then bounds the objects these failed parses leave in the store.
  EXPECT_EQ(Describe(store.ParseObject(std::string(1 << 20, '['), consumed, 1)), "null");
  std::string dicts;
  while (dicts.size() < (1u << 20)) dicts += "<</A ";
  EXPECT_EQ(Describe(store.ParseObject(dicts, consumed, 1)), "null");
  std::string refs;
  while (refs.size() < (1u << 20)) refs += "[1 0 R ";
  EXPECT_EQ(Describe(store.ParseObject(refs, consumed, 1)), "null");
  EXPECT_LT(store.Count(), 100000);

  // A large dictionary and random bytes read in one pass.
  store.Clear();
  std::string big = "<<";
  // Keys K0 to K99999 plus a second /K7: the repeat replaces the first entry rather than adding
  // one, so the count stays 100000.
  for (int i = 0; i < 100000; ++i) big += " /K" + std::to_string(i) + " " + std::to_string(i);
  big += " /K7 7 >>";
  auto* dict = static_cast<TPDFDictionary*>(store.ParseText(big));
  EXPECT_EQ(dict->Count(), 100000);
  // A constant seed makes the random bytes the same on every run.
  std::mt19937 random(4);
  std::string garbage(1 << 20, '\0');
  for (char& c : garbage) c = static_cast<char>(random() & 255);
  int64_t position = 1;
  while (position <= static_cast<int64_t>(garbage.size())) {
    store.ParseObject(garbage, consumed, position);
    // The position moves past what was read, or one byte when nothing was, so the loop always
    // advances and ends.
    position += consumed > 0 ? consumed : 1;
    // Clearing above 200000 registered objects keeps the store bounded across roughly a million
    // parses.
    if (store.Count() > 200000) store.Clear();
  }
}

TEST(StructureParser, ReferenceArraysWithoutClosingBracketsAreCountedOnce) {
  // Arrays that end with their dictionary, not with a bracket: counting the
  // "R"s of each up to the next bracket would read the rest of the text once
  // per array.
  std::string text = "[";
  while (text.size() < (3u << 20) / 2) text += "<</A [1 0 R>> ";
  // Each piece "<</A [1 0 R>> " is 14 characters, and its inner array ends with the dictionary's
  // ">>" instead of a bracket.
  text += "]";
  TPDFStructure store;
  auto* outer = static_cast<TPDFArray*>(store.ParseText(text));
  ASSERT_EQ(outer->KindTag(), 'A');
  // The outer count is the text length minus its two brackets, divided by 14 characters per piece.
  EXPECT_EQ(outer->Count(), static_cast<int32_t>((text.size() - 2) / 14));
  EXPECT_EQ(Describe(outer->ItemAt(0)), "{/A:[R(1,0)]}");

  // A well-formed array after a long text is still sized by its count.
  auto* kids = static_cast<TPDFArray*>(store.ParseText(std::string(1 << 20, ' ') + "[1 0 R 2 0 R 3 0 R]"));
  EXPECT_EQ(kids->Count(), 3);
  EXPECT_EQ(kids->Spare(), 0);
}
