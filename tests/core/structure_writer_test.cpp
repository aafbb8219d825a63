// Writing objects as PDF text, and what rests on the written form.
#include <gtest/gtest.h>

#include <cmath>

#include "CorvanPDFLibraryStructure.h"
#include "Rtl.h"

namespace {

// The text starts as "unset" so the tests also see that writing replaces it: an object that writes
// nothing leaves "", as the SetIsHex(2) case expects.
std::string Written(TPDFObject* obj) {
  std::string text = "unset";
  obj->WriteToString(text);
  return text;
}

}  // namespace

// Ties round to the even digit: 0.03125 gives 0.0312, 0.09375 gives 0.0938, and with 0 decimals
// 2.5 gives 2 but 3.5 gives 4. Trailing zeros and a bare point are dropped, so 2.0 is "2", and
// -0.00004 rounds to "0" without a sign.
TEST(StructureWriter, NumbersSetByCodeUseTheStoresFixedDecimals) {
  struct Case { double value; int32_t decimals; std::string text; };
  const Case cases[] = {
      {1.5, 4, "1.5"},        {2.0, 4, "2"},           {-0.00004, 4, "0"},     {0.03125, 4, "0.0312"},
      {0.09375, 4, "0.0938"}, {0.00048828125, 4, "0.0005"}, {-12, 4, "-12"}, {1234567.89, 4, "1234567.89"},
      {0.00048828125, 8, "0.00048828"}, {2.5, 0, "2"},  {3.5, 0, "4"},
      // Too large to scale into 64 bits: still written, in full.
      {1e30, 4, "1000000000000000019884624838656"}, {-1e15 - 0.25, 4, "-1000000000000000.25"},
  };
  for (const Case& c : cases) {
    TPDFStructure store;
    // Decimals belongs to the store, so each case needs its own store.
    store.Decimals = c.decimals;
    EXPECT_EQ(Written(store.NewNumeric(c.value)), c.text) << c.value << " with " << c.decimals;
  }
}

// For a parsed number the cases expect the usual form where it reads back to the same value, as
// "0.50" gives "0.5", and the text as read where that form would lose digits, as with
// "0.0000012340" and "00.123456"; exponents and extra signs become plain decimals.
TEST(StructureWriter, NumbersReadFromAFileReadBackToTheSameValue) {
  struct Case { std::string parsed, text; };
  const Case cases[] = {
      {"0.00048828125", "0.00048828125"},  // a FontMatrix entry
      {"0.00001", "0.00001"},
      {"612", "612"},
      {"0.50", "0.5"},
      {"-.5", "-0.5"},
      {".00003", "0.00003"},
      // Digits the store's decimals drop, in the form they were read.
      {"0.0000012340", "0.0000012340"},
      {"00.123456", "00.123456"},
      {"-0012.5000001", "-0012.5000001"},
      {"123456789012345678901234", ""},  // any text that reads back the same
      // PDF has no exponents: such numbers are written in plain decimals.
      {"1.5E-7", "0.00000015"},
      {"1e-2", "0.01"},
      // Signs as other readers take them, written in the standard form.
      {"+20", "20"},
      {"--3", "-3"},
      {"1E3", "1000"},
      {"-", "0"},
  };
  for (const Case& c : cases) {
    TPDFStructure store;
    TPDFObject* number = store.ParseText(c.parsed);
    ASSERT_EQ(number->KindTag(), 'n') << c.parsed;
    const std::string text = Written(number);
    // An empty expected text checks only that the written text parses back to the same value.
    if (!c.text.empty()) {
      EXPECT_EQ(text, c.text) << c.parsed;
    }
    TPDFObject* again = store.ParseText(text);
    ASSERT_EQ(again->KindTag(), 'n') << text;
    // Exact equality, not a tolerance: the written form must give the identical double.
    EXPECT_EQ(static_cast<TPDFNumeric*>(again)->Value(), static_cast<TPDFNumeric*>(number)->Value()) << c.parsed;
  }
  // Once code sets the value, the store's format applies again.
  TPDFStructure store;
  auto* number = static_cast<TPDFNumeric*>(store.ParseText("0.00048828125"));
  // Setting the value, even to the same number, drops the text kept from parsing, and the store's
  // rounding then gives "0.0005".
  number->SetValue(0.00048828125);
  EXPECT_EQ(Written(number), "0.0005");
}

TEST(StructureWriter, SimpleKinds) {
  TPDFStructure store;
  EXPECT_EQ(Written(store.NewNull()), "null");
  EXPECT_EQ(Written(store.NewBoolean(true)), "true");
  EXPECT_EQ(Written(store.NewBoolean(false)), "false");
  EXPECT_EQ(Written(store.NewIndRef(12, 3)), "12 3 R");
  // No object has the number 0 or a negative one: such a reference is null.
  EXPECT_EQ(Written(store.NewIndRef(0, 0)), "null");
  EXPECT_EQ(Written(store.NewIndRef(-1, 0)), "null");

  struct NameCase { std::string value, text; };
  // In these cases a blank, the delimiters, '#', '%', DEL and bytes above 0x7E become #hh with
  // uppercase digits, while letters and ".-_!" stay; an empty name writes as "/".
  const NameCase names[] = {{" ", "/#20"}, {"A/B", "/A#2FB"}, {"\xE9", "/#E9"}, {"", "/"},
                            {"#%()<>[]{}", "/#23#25#28#29#3C#3E#5B#5D#7B#7D"}, {"\x7F", "/#7F"},
                            {"a.b-c_d!", "/a.b-c_d!"}};
  for (const NameCase& c : names) EXPECT_EQ(Written(store.NewName(c.value)), c.text);

  // Literal strings escape parentheses, backslash and \b \t \n \f \r, while the bytes 0 and 0x80
  // in the next check are written raw.
  EXPECT_EQ(Written(store.NewString("a(b)\r", false)), "(a\\(b\\)\\r)");
  EXPECT_EQ(Written(store.NewString(std::string("\0\x80", 2), false)), std::string("(\0\x80)", 4));
  EXPECT_EQ(Written(store.NewString("\b\t\n\f\\", false)), "(\\b\\t\\n\\f\\\\)");
  // A hex string writes each byte as two uppercase digits.
  EXPECT_EQ(Written(store.NewString("\x01\xAB", true)), "<01AB>");
  TPDFString* odd = store.NewString("x", false);
  // With IsHex set to 2 the string writes nothing at all.
  odd->SetIsHex(2);
  EXPECT_EQ(Written(odd), "");
}

TEST(StructureWriter, ContainersAndStreams) {
  TPDFStructure store;
  TPDFDictionary* page = store.NewDictionary();
  page->SetValue("Type", store.NewName("Page"));
  page->SetValue("MediaBox", store.NewIntegerArray({0, 0, 612, 792}));
  // A dictionary writes "<<", one "/Key value" line per entry, then ">>", each ending in LF; an
  // array writes "[ ", each item followed by a blank, then "]".
  EXPECT_EQ(Written(page), "<<\n/Type /Page\n/MediaBox [ 0 0 612 792 ]\n>>\n");
  EXPECT_EQ(Written(store.NewDictionary()), "<<\n>>\n");
  EXPECT_EQ(Written(store.NewArray()), "[ ]");

  TPDFDictionary* outer = store.NewDictionary();
  outer->SetValue("Inner", page);
  EXPECT_EQ(Written(outer), "<<\n/Inner <<\n/Type /Page\n/MediaBox [ 0 0 612 792 ]\n>>\n>>\n");

  TPDFStream* stream = store.NewStreamWithDictionary("abc", store.NewDictionary());
  // A stream writes its dictionary, "stream", its data and "endstream", the last with no line end;
  // inside a dictionary the entry adds one.
  EXPECT_EQ(Written(stream), "<<\n>>\nstream\nabc\nendstream");
  TPDFDictionary* holder = store.NewDictionary();
  holder->SetValue("S", stream);
  EXPECT_EQ(Written(holder), "<<\n/S <<\n>>\nstream\nabc\nendstream\n>>\n");

  // An array of 30 numbers breaks its line after the item that passes 80
  // characters, and reads back the same.
  TPDFArray* hundreds = store.NewIntegerArray(std::vector<int32_t>(30, 100));
  std::string expected = "[ ";
  // "[ " plus 19 items is 78 characters, under 80; the 20th brings the line to 82, so the LF
  // follows it and the last 10 items share the second line.
  for (int i = 0; i < 20; ++i) expected += "100 ";
  expected += "\n";
  for (int i = 0; i < 10; ++i) expected += "100 ";
  expected += "]";
  EXPECT_EQ(Written(hundreds), expected);
  auto* back = static_cast<TPDFArray*>(store.ParseText(expected));
  ASSERT_EQ(back->Count(), 30);
  // The line break is only whitespace to the parser: all 30 items read back as numbers.
  EXPECT_TRUE(back->IsAllNumeric());
  EXPECT_EQ(static_cast<TPDFNumeric*>(back->ItemAt(29))->Value(), 100);

  // Arrays holding dictionaries: no blank after the dictionary's own LF.
  TPDFArray* dicts = store.NewArrayOf({store.NewDictionary(), store.NewNumeric(1)});
  EXPECT_EQ(Written(dicts), "[ <<\n>>\n1 ]");
}

// Missing values are written as null so that later entries keep their place.
TEST(StructureWriter, MissingValuesAndItemsAreWrittenAsNull) {
  TPDFStructure store;
  TPDFDictionary* dict = store.NewDictionary();
  // A null pointer value keeps its key and writes "null", so the dictionary still lists A before
  // B.
  dict->SetValue("A", nullptr);
  dict->SetValue("B", store.NewNumeric(2));
  EXPECT_EQ(Written(dict), "<<\n/A null\n/B 2\n>>\n");
  TPDFArray* array = store.NewArrayOf({nullptr, store.NewNumeric(1)});
  const std::string text = Written(array);
  EXPECT_EQ(text, "[ null 1 ]");
  // Reading "[ null 1 ]" back gives two items, so the 1 keeps index 1.
  auto* back = static_cast<TPDFArray*>(store.ParseText(text));
  ASSERT_EQ(back->Count(), 2);
  EXPECT_EQ(back->ItemAt(1)->KindTag(), 'n');
}

TEST(StructureWriter, AFailingEntryBecomesABugComment) {
  TPDFStructure store;
  TPDFDictionary* dict = store.NewDictionary();
  // The NaN value's entry fails; the expected text holds "% bug " in its place, key included,
  // while /Good after it is still written.
  dict->SetValue("Bad", store.NewNumeric(std::nan("")));
  dict->SetValue("Good", store.NewNumeric(1));
  EXPECT_EQ(Written(dict), "<<\n% bug \n/Good 1\n>>\n");
}

TEST(StructureWriter, OperationsOnTheWrittenForm) {
  TPDFStructure store;
  TPDFDictionary* dict = store.NewDictionary();
  dict->SetValue("Array", store.NewIntegerArray({1, 2}));
  dict->SetValue("Name", store.NewName("A B"));
  dict->SetValue("Str", store.NewString("raw(", false));
  dict->SetValue("Num", store.NewNumeric(5));
  dict->SetValue("Ref", store.NewIndRef(9, 0));
  // StringValue gives an array its written form, but a name or string its raw value without
  // escapes, "A B" and "raw("; a number or a missing key gives "".
  EXPECT_EQ(dict->StringValue("Array"), "[ 1 2 ]");
  EXPECT_EQ(dict->StringValue("Name"), "A B");
  EXPECT_EQ(dict->StringValue("Str"), "raw(");
  EXPECT_EQ(dict->StringValue("Num"), "");
  EXPECT_EQ(dict->StringValue("Missing"), "");
  EXPECT_EQ(dict->StringValue("Ref"), "");
  TPDFName* target = store.NewName("Resolved");
  // A reference gives "" until OnLookup resolves it: the handler receives the reference, its
  // number and generation, and sets obj to the target, whose value is then used.
  store.OnLookup = [&](TPDFIndRef*, int32_t number, int32_t, TPDFObject*& obj) {
    if (number == 9) obj = target;
  };
  EXPECT_EQ(dict->StringValue("Ref"), "Resolved");

  TPDFArray* array = store.NewArrayOf({store.NewIndRef(3, 0), nullptr, store.NewIndRef(4, 1), store.NewName("X")});
  // ContainsText compares against each item's written form, so "4 0 R" misses the reference 4 1 R.
  EXPECT_TRUE(array->ContainsText("4 1 R"));
  EXPECT_TRUE(array->ContainsText("/X"));
  EXPECT_FALSE(array->ContainsText("4 0 R"));
  // IndexOfIndRef matches by number and generation, not by pointer: a new 4 1 R finds index 2, 4 0
  // R finds nothing, and a null argument gives -1.
  EXPECT_EQ(array->IndexOfIndRef(store.NewIndRef(4, 1)), 2);
  EXPECT_EQ(array->IndexOfIndRef(store.NewIndRef(4, 0)), -1);
  EXPECT_EQ(array->IndexOfIndRef(nullptr), -1);
}

TEST(StructureWriter, CopyFromSharesWithinAStoreAndReparsesAcrossStores) {
  TPDFStructure source;
  TPDFDictionary* from = source.NewDictionary();
  from->SetValue("Type", source.NewName("Font"));
  from->SetValue("Widths", source.NewDoubleArray({250, 0.5}));
  from->SetValue("Descriptor", source.NewIndRef(7, 0));

  TPDFDictionary* same = source.NewDictionary();
  // Within one store CopyFrom reuses the very same key and value objects, as the pointer checks
  // show, and marks the copy changed.
  same->CopyFrom(from);
  EXPECT_TRUE(same->Changed());
  ASSERT_EQ(same->Count(), 3);
  for (int32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(same->EntryAt(i).Key, from->EntryAt(i).Key);
    EXPECT_EQ(same->EntryAt(i).Value, from->EntryAt(i).Value);
  }

  TPDFStructure target;
  TPDFNumeric* resolved = target.NewNumeric(1);
  target.OnLookup = [&](TPDFIndRef*, int32_t number, int32_t, TPDFObject*& obj) {
    if (number == 7) obj = resolved;
  };
  TPDFDictionary* other = target.NewDictionary();
  // Across stores every key and value of the copy belongs to the target, and 7 0 R resolves
  // through the target's OnLookup, as FindValue shows.
  other->CopyFrom(from);
  ASSERT_EQ(other->Count(), 3);
  EXPECT_TRUE(other->Changed());
  for (int32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(other->EntryAt(i).Key->Owner(), &target);
    EXPECT_EQ(other->EntryAt(i).Value->Owner(), &target);
  }
  EXPECT_EQ(other->TypeName(), "Font");
  EXPECT_EQ(other->FindValue("Descriptor", true), resolved);
  // The copied array writes as "[ 250 0.5 ]", so both doubles survive the copy.
  EXPECT_EQ(other->StringValue("Widths"), "[ 250 0.5 ]");
}

// Text read, written, read again: equal structure, and the second writing is
// byte for byte the first.
TEST(StructureWriter, ParsedTextWritesStably) {
  const std::string texts[] = {
      "<< /Type /Page /Parent 3 0 R /MediaBox [0 0 612 792] /Rotate -90 >>",
      "<</FontMatrix [0.00048828125 0 0 0.00048828125 0 0] /Name/A#20B /S (a\\)b\\n\\\\) /H <00ff>>>",
      "[/a [1 [2 [3 << /K [true false null] >>]]] 4 0 R (\\101\\r) 1E-9 12345678901234567890]",
      "<< /Empty << >> /Arr [ ] /Neg -0.0000001 /Dup 1 /Dup 2 >>",
  };
  for (const std::string& text : texts) {
    TPDFStructure store;
    // The first writing may change the form, for example 1E-9 into plain decimals or the two /Dup
    // entries into one, so stability is checked from the second reading on.
    TPDFObject* first = store.ParseText(text);
    // '0' is the null tag, so every text here must parse to a real object.
    ASSERT_NE(first->KindTag(), '0') << text;
    const std::string once = Written(first);
    TPDFObject* second = store.ParseText(once);
    const std::string twice = Written(second);
    EXPECT_EQ(twice, once) << text;
  }
}
