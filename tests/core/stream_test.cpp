#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string_view>

#include "CorvanPDFLibraryAscii85.h"
#include "CorvanPDFLibraryFlate.h"
#include "CorvanPDFLibraryStructure.h"
#include "stream_test_helpers.h"

namespace {

// A store whose references resolve through a table of numbered objects.
class StreamFixture : public ::testing::Test {
protected:
  StreamFixture() {
    store.OnLookup = [this](TPDFIndRef*, int32_t number, int32_t, TPDFObject*& obj) {
      auto it = objects.find(number);
      obj = it == objects.end() ? nullptr : it->second;
    };
  }

  TPDFStream* Stream(const std::string& data, std::initializer_list<std::pair<const char*, TPDFObject*>> entries) {
    TPDFDictionary* dict = store.NewDictionary();
    for (auto [key, value] : entries) dict->SetValue(key, value);
    return store.NewStreamWithDictionary(data, dict);
  }
  TPDFName* Name(const char* n) { return store.NewName(n); }
  TPDFDictionary* Dict(std::initializer_list<std::pair<const char*, double>> entries) {
    TPDFDictionary* d = store.NewDictionary();
    for (auto [key, value] : entries) d->SetValue(key, store.NewNumeric(value));
    return d;
  }
  TPDFArray* Array(std::initializer_list<TPDFObject*> items) { return store.NewArrayOf(items); }
  TPDFIndRef* Ref(int32_t number, TPDFObject* target) {
    objects[number] = target;
    return store.NewIndRef(number, 0);
  }
  std::string Decoded(TPDFStream* s, bool expectComplete = true) {
    std::string out;
    EXPECT_EQ(s->Decode(out), expectComplete);
    return out;
  }

  TPDFStructure store;
  std::map<int32_t, TPDFObject*> objects;
};

std::string Hex(const std::string& bytes) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
  }
  return out;
}

// Five columns, three rows, each with the Up filter.
const std::string kPngRows("\x02\x01\x02\x03\x04\x05\x02\x01\x01\x01\x01\x01\x02\x01\x01\x01\x01\x01", 18);
const std::string kPngDecoded("\x01\x02\x03\x04\x05\x02\x03\x04\x05\x06\x03\x04\x05\x06\x07", 15);

}  // namespace

TEST_F(StreamFixture, NoFilterGivesStoredBytes) {
  const std::string raw("binary\0data\xFF", 12);
  EXPECT_EQ(Decoded(Stream(raw, {})), raw);
  // A Filter that is neither a name nor an array is no filter.
  EXPECT_EQ(Decoded(Stream(raw, {{"Filter", store.NewNumeric(3)}})), raw);
}

TEST_F(StreamFixture, ChainOfHexThenFlate) {
  const std::string z = EncodeFlateString("content stream");
  TPDFStream* s = Stream(Hex(z) + ">", {{"Filter", Array({Name("ASCIIHexDecode"), Name("FlateDecode")})}});
  EXPECT_EQ(Decoded(s), "content stream");
  // The abbreviated names, A85 over RL.
  const std::string rl("\x02" "abc" "\xFE" "x" "\x80", 7);
  EXPECT_EQ(Decoded(Stream(EncodeASCII85(rl), {{"Filter", Array({Name("A85"), Name("RL")})}})), "abcxxx");
}

TEST_F(StreamFixture, DecodeParmsBelongToTheirFilter) {
  const std::string z = EncodeFlateString(kPngRows);
  // DP stands in for DecodeParms.
  EXPECT_EQ(Decoded(Stream(z, {{"Filter", Name("Fl")}, {"DP", Dict({{"Predictor", 12}, {"Columns", 5}})}})),
            kPngDecoded);
  // The parameters of a second filter leave the only one without any.
  EXPECT_EQ(Decoded(Stream(z, {{"Filter", Name("Fl")},
                               {"DecodeParms", Array({store.NewNull(), Dict({{"Predictor", 12}, {"Columns", 5}})})}})),
            kPngRows);
  // Predictor below 2: plain inflation.
  EXPECT_EQ(Decoded(Stream(z, {{"Filter", Name("FlateDecode")}, {"DecodeParms", Dict({{"Predictor", 1}})}})),
            kPngRows);
}

TEST_F(StreamFixture, ReferencesAreFollowed) {
  const std::string z = EncodeFlateString(kPngRows);
  TPDFDictionary* parms = Dict({{"Predictor", 12}, {"Columns", 5}});
  // Filter as a reference to an array of references, DecodeParms as an array
  // whose item is a reference, a Columns value behind a reference.
  parms->SetValue("Columns", Ref(9, store.NewNumeric(5)));
  TPDFStream* s = Stream(z, {{"Filter", Ref(1, Array({Ref(2, Name("FlateDecode"))}))},
                             {"DecodeParms", Array({Ref(3, parms)})}});
  EXPECT_EQ(Decoded(s), kPngDecoded);
  // A resolver of the caller's own takes the place of OnLookup.
  std::string out;
  int asked = 0;
  EXPECT_TRUE(s->DecodeUsing(out, [&](TPDFIndRef* ref) -> TPDFObject* {
    ++asked;
    return objects.at(ref->RefObjectNumber());
  }));
  EXPECT_EQ(out, kPngDecoded);
  EXPECT_GE(asked, 3);
  // A reference that resolves to nothing leaves its filter out.
  EXPECT_EQ(Decoded(Stream(z, {{"Filter", Array({store.NewIndRef(77, 0)})}})), z);
}

// How a stream says its data is got, read from the same entries as Decode
// reads them: one plain inflation can be read a piece at a time, anything
// more only decoded whole.
TEST_F(StreamFixture, ReadingFollowsTheFilterChain) {
  using R = TPDFStream::TReading;
  const struct {
    const char* name;
    TPDFStream* stream;
    R reading;
  } cases[] = {
      {"no filter", Stream("x", {}), R::Stored},
      {"filter of no kind", Stream("x", {{"Filter", store.NewNumeric(3)}}), R::Stored},
      {"FlateDecode", Stream("x", {{"Filter", Name("FlateDecode")}}), R::Inflated},
      {"[/Fl] behind references", Stream("x", {{"Filter", Ref(11, Array({Ref(12, Name("Fl"))}))}}), R::Inflated},
      {"predictor 1", Stream("x", {{"Filter", Name("Fl")}, {"DecodeParms", Dict({{"Predictor", 1}})}}), R::Inflated},
      {"predictor 12 as DP",
       Stream("x", {{"Filter", Name("Fl")}, {"DP", Array({Ref(13, Dict({{"Predictor", 12}}))})}}), R::Whole},
      {"hex then flate", Stream("x", {{"Filter", Array({Name("ASCIIHexDecode"), Name("FlateDecode")})}}), R::Whole},
      {"DCT", Stream("x", {{"Filter", Name("DCTDecode")}}), R::Whole},
  };
  for (const auto& c : cases) EXPECT_EQ(c.stream->Reading(), c.reading) << c.name;
}

TEST_F(StreamFixture, FiltersNotAppliedAreReported) {
  const std::string jpeg("\xFF\xD8\xFF\xE0 jpeg bytes", 15);
  EXPECT_EQ(Decoded(Stream(jpeg, {{"Filter", Name("DCTDecode")}}), false), jpeg);
  EXPECT_EQ(Decoded(Stream(jpeg, {{"Filter", Name("flatedecode")}}), false), jpeg);  // names are case-sensitive
  EXPECT_EQ(Decoded(Stream("48>", {{"Filter", Name("AHx")}}), false), "48>");
  // Flate first, then an image filter: inflated, and reported as incomplete.
  EXPECT_EQ(Decoded(Stream(EncodeFlateString(jpeg), {{"Filter", Array({Name("FlateDecode"), Name("DCTDecode")})}}),
                    false),
            jpeg);
  // The Identity crypt filter is applied (it changes nothing); others are not.
  const std::string z = EncodeFlateString("text");
  TPDFDictionary* identity = store.NewDictionary();
  identity->SetValue("Name", Name("Identity"));
  EXPECT_EQ(Decoded(Stream(z, {{"Filter", Array({Name("Crypt"), Name("FlateDecode")})},
                               {"DecodeParms", Array({identity, store.NewNull()})}})),
            "text");
  EXPECT_EQ(Decoded(Stream(z, {{"Filter", Array({Name("Crypt"), Name("FlateDecode")})}})), "text");
  TPDFDictionary* named = store.NewDictionary();
  named->SetValue("Name", Name("StdCF"));
  EXPECT_EQ(Decoded(Stream(z, {{"Filter", Array({Name("Crypt"), Name("FlateDecode")})},
                               {"DecodeParms", Array({named, store.NewNull()})}}),
                    false),
            "text");
}

TEST_F(StreamFixture, LzwEarlyChangeFromTheParameters) {
  // 300 literal codes (byte values), switching to 10 bits after 254 (early) or 255 codes.
  for (int early : {0, 1}) {
    std::string bits, expected;
    for (int i = 0; i < 300; ++i) {
      const int width = i < (early ? 254 : 255) ? 9 : 10;
      for (int b = width - 1; b >= 0; --b) bits.push_back((((i & 0xFF) >> b) & 1) ? '1' : '0');
      expected.push_back(static_cast<char>(i & 0xFF));
    }
    for (int b = 9; b >= 0; --b) bits.push_back(((257 >> b) & 1) ? '1' : '0');
    while (bits.size() % 8) bits.push_back('0');
    std::string data;
    for (size_t i = 0; i < bits.size(); i += 8) data.push_back(static_cast<char>(std::stoi(bits.substr(i, 8), nullptr, 2)));
    // EarlyChange 0 must be asked for; without the entry it is on.
    if (early == 0) {
      TPDFStream* s = Stream(data, {{"Filter", Name("LZWDecode")}, {"DecodeParms", Dict({{"EarlyChange", 0}})}});
      EXPECT_EQ(Decoded(s), expected);
    } else {
      EXPECT_EQ(Decoded(Stream(data, {{"Filter", Name("LZWDecode")}})), expected);
    }
  }
}

TEST_F(StreamFixture, SetDataStoresLengthAndFilter) {
  TPDFStream* s = Stream("old", {{"Length", store.NewIndRef(12, 0)},
                                 {"Filter", Name("LZWDecode")},
                                 {"DecodeParms", Dict({{"Predictor", 2}, {"Columns", 3}})}});
  s->SetChanged(false);
  s->SetData("abc", true);
  EXPECT_TRUE(s->Changed());
  TPDFObject* length = s->Dictionary()->FindValue("Length", false);
  ASSERT_NE(length, nullptr);
  ASSERT_EQ(length->KindTag(), 'n');
  EXPECT_EQ(static_cast<TPDFNumeric*>(length)->Value(), static_cast<double>(s->Data().size()));
  EXPECT_EQ(s->Dictionary()->StringValue("Filter"), "FlateDecode");
  // The old encoding's parameters must not apply to the new data.
  EXPECT_EQ(s->Dictionary()->FindValue("DecodeParms", false), nullptr);
  EXPECT_EQ(Decoded(s), "abc");

  s->SetData("plain", false);
  EXPECT_EQ(s->Data(), "plain");
  EXPECT_EQ(s->Dictionary()->FindValue("Filter", false), nullptr);
  EXPECT_EQ(s->Dictionary()->IntegerValue("Length", -1), 5);
  // SetRawData updates the number object in place.
  TPDFObject* number = s->Dictionary()->FindValue("Length", false);
  s->SetRawData(std::string(1000, 'x'));
  EXPECT_EQ(s->Dictionary()->FindValue("Length", false), number);
  EXPECT_EQ(s->Dictionary()->IntegerValue("Length", -1), 1000);

  TPDFStream* made = store.NewStream(std::string(5000, 'q'), true);
  EXPECT_LT(made->Data().size(), 100u);
  EXPECT_EQ(Decoded(made), std::string(5000, 'q'));
  EXPECT_EQ(Decoded(store.NewStream("", true)), "");
}

TEST(StreamFilters, ASCIIHex) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"<48 65 6C 6C 6F>", "Hello"},
      {"<ABC>", "\xAB\xC0"},
      {"<abc>", "\xAB\xC0"},
      {"48656C", ""},
      {"<4G>", std::string(1, '\0')},
      {"<>", ""},
      {"<", ""},
      {"<4>8>", "\x48"},
      {"<\r\n4\t8 >", "\x48"},
  };
  for (const auto& c : cases) EXPECT_EQ(DecodeASCIIHex(c.in), c.out) << c.in;
  EXPECT_EQ(TPDFStructure::DecodeHexString("<48 69>"), "Hi");
}

TEST(StreamFilters, RunLength) {
  EXPECT_EQ(DecodeRunLength(std::string("\x02" "abc" "\xFE" "x" "\x80" "z", 8)), "abcxxx");
  EXPECT_EQ(DecodeRunLength("\xFF"), "");
  EXPECT_EQ(DecodeRunLength(""), "");
  EXPECT_EQ(DecodeRunLength("\x05" "ab"), "ab");  // the input ends first
  EXPECT_EQ(DecodeRunLength("\x81" "q"), std::string(128, 'q'));
  // Long output grows past the first buffer.
  std::string many;
  for (int i = 0; i < 1000; ++i) many += "\x81" "r";
  EXPECT_EQ(DecodeRunLength(many), std::string(128000, 'r'));
}

TEST_F(StreamFixture, RepeatedRunLengthFiltersStopAtTheOutputLimit) {
  // Each pass turns a pair of 0x81 bytes into 128 of them: four passes over
  // 100 bytes would make 16 GB.
  const size_t saved = SetDecodeOutputLimit(1 << 20);
  EXPECT_EQ(DecodeRunLength(std::string("\x81" "q" "\x02" "abc", 6)), std::string(128, 'q') + "abc");
  EXPECT_EQ(DecodeRunLength(std::string(20000, '\x81')), std::string(1 << 20, '\x81'));
  std::string literal;
  while (literal.size() < (1u << 20) * 9 / 8) literal += "\x7F" + std::string(128, 'L');
  EXPECT_EQ(DecodeRunLength(literal), std::string(1 << 20, 'L'));
  TPDFArray* filters = store.NewArray();
  for (int i = 0; i < 4; ++i) filters->Add(Name("RunLengthDecode"));
  TPDFStream* stream = Stream(std::string(100, '\x81'), {{"Filter", filters}});
  std::string data;
  EXPECT_TRUE(stream->Decode(data));
  EXPECT_EQ(data, std::string(1 << 20, '\x81'));
  SetDecodeOutputLimit(saved);
}

// A stream over bytes that something else holds (a document's file) reads,
// decodes and writes them where they are and keeps them alive; asked for
// them as a string, or given new data, it holds bytes of its own and lets
// go of the others.
TEST_F(StreamFixture, SharedBytesAreReadInPlaceUntilCopied) {
  const std::string plain = "0 0 m 10 10 l S\n" + std::string(5000, 'x');
  const std::string encoded = EncodeFlateString(plain);
  auto file = std::make_shared<std::string>("head " + encoded + " tail");
  const std::string_view data = std::string_view(*file).substr(5, encoded.size());
  std::weak_ptr<std::string> watch = file;
  TPDFDictionary* dict = store.NewDictionary();
  dict->SetValue("Filter", Name("FlateDecode"));
  TPDFStream* stream = store.NewStreamWithSharedData(file, data, dict);
  file.reset();
  ASSERT_FALSE(watch.expired()) << "the stream keeps the bytes";
  EXPECT_EQ(stream->Bytes().data(), data.data()) << "read where they are";
  EXPECT_EQ(Decoded(stream), plain);
  std::string written;
  stream->WriteToString(written);
  EXPECT_NE(written.find("stream\n" + encoded + "\nendstream"), std::string::npos);
  EXPECT_FALSE(watch.expired());

  EXPECT_EQ(stream->Data(), encoded);
  EXPECT_TRUE(watch.expired()) << "a copy of its own lets the shared bytes go";
  EXPECT_EQ(Decoded(stream), plain);

  // New data replaces shared bytes as it replaces owned ones.
  auto other = std::make_shared<std::string>("abc");
  TPDFStream* replaced = store.NewStreamWithSharedData(other, *other, store.NewDictionary());
  replaced->SetRawData("plain");
  EXPECT_EQ(replaced->Bytes(), "plain");
  EXPECT_EQ(replaced->Dictionary()->IntegerValue("Length", -1), 5);
  EXPECT_EQ(other.use_count(), 1);
}

namespace {

std::string ReadThrough(TPDFStream* s, size_t piece) {
  std::unique_ptr<TByteSource> reader = s->OpenReader();
  std::string out, buffer(piece, '\0');
  for (;;) {
    const size_t n = reader->Read(reinterpret_cast<uint8_t*>(buffer.data()), piece);
    if (n == 0) return out;
    out.append(buffer, 0, n);
  }
}

// LZW data of literal codes alone, 9 bits each, most significant bit
// first: a clear code before every 200 bytes keeps the width, the end code
// closes.
std::string LiteralLZW(const std::string& text) {
  std::vector<int> codes;
  for (size_t i = 0; i < text.size(); ++i) {
    if (i % 200 == 0) codes.push_back(256);
    codes.push_back(static_cast<uint8_t>(text[i]));
  }
  codes.push_back(257);
  std::string out;
  uint32_t bits = 0;
  int held = 0;
  for (int code : codes) {
    bits = bits << 9 | static_cast<uint32_t>(code);
    for (held += 9; held >= 8; held -= 8) out.push_back(static_cast<char>(bits >> (held - 8)));
    bits &= (1u << held) - 1;
  }
  if (held > 0) out.push_back(static_cast<char>(bits << (8 - held)));
  return out;
}

}  // namespace

// A stream read a piece at a time through its filters gives the bytes
// Decode gives, for every chain: filters read as they go, ASCII85 decoded
// whole before the readers, filters passed over, damage and cut data.
TEST_F(StreamFixture, ReaderGivesTheBytesOfDecode) {
  std::string text;
  for (int i = 0; i < 3000; ++i) text += "q " + std::to_string(i * 7 % 1000) + " 0 0 1 re f Q\n";
  const std::string flate = EncodeFlateString(text);
  std::string runs;  // RunLength: literal runs and repeats, then the end
  for (size_t i = 0; i < text.size(); i += 100) {
    const std::string part = text.substr(i, 100);
    runs += static_cast<char>(part.size() - 1) + part + "\xFD" "x";
  }
  runs += '\x80';
  runs += "ignored";
  const struct {
    const char* name;
    TPDFStream* stream;
  } cases[] = {
      {"no filter", Stream(text, {})},
      {"Flate", Stream(flate, {{"Filter", Name("FlateDecode")}})},
      {"Flate cut short", Stream(flate.substr(0, flate.size() / 2), {{"Filter", Name("Fl")}})},
      {"two Flate layers", Stream(EncodeFlateString(flate), {{"Filter", Array({Name("Fl"), Name("FlateDecode")})}})},
      {"hex then Flate", Stream(Hex(flate) + ">trailing 4", {{"Filter", Array({Name("ASCIIHexDecode"), Name("Fl")})}})},
      {"odd hex with letters past F", Stream("4a 6G 7", {{"Filter", Name("ASCIIHexDecode")}})},
      {"RunLength", Stream(runs, {{"Filter", Name("RL")}})},
      {"RunLength cut in a run", Stream(runs.substr(0, 150), {{"Filter", Name("RunLengthDecode")}})},
      {"RunLength then Flate", Stream(std::string(1, '\x7F') + flate.substr(0, 128) + "\x80",
                                      {{"Filter", Array({Name("RL"), Name("Fl")})}})},
      {"ASCII85 then Flate",
       Stream(EncodeASCII85(flate), {{"Filter", Array({Name("A85"), Name("FlateDecode")})}})},
      {"PNG rows", Stream(EncodeFlateString(kPngRows),
                          {{"Filter", Name("Fl")}, {"DecodeParms", Dict({{"Predictor", 12}, {"Columns", 5}})}})},
      {"TIFF rows", Stream(EncodeFlateString(text),
                           {{"Filter", Name("Fl")},
                            {"DecodeParms", Dict({{"Predictor", 2}, {"Colors", 3}, {"Columns", 7}})}})},
      {"LZW", Stream(LiteralLZW(text), {{"Filter", Name("LZWDecode")}})},
      {"LZW TIFF rows", Stream(LiteralLZW(text), {{"Filter", Name("LZWDecode")},
                                                  {"DecodeParms", Dict({{"Predictor", 2}, {"Colors", 3}, {"Columns", 7}})}})},
      {"LZW TIFF rows then Flate",
       Stream(LiteralLZW(flate), {{"Filter", Array({Name("LZWDecode"), Name("Fl")})},
                                  {"DecodeParms", Array({Dict({{"Predictor", 2}, {"Columns", 1}}), store.NewNull()})}})},
      {"a filter passed over", Stream(flate, {{"Filter", Array({Name("DCTDecode"), Name("Fl")})}})},
      {"an image filter last", Stream(flate, {{"Filter", Array({Name("Fl"), Name("JPXDecode")})}})},
  };
  for (const auto& c : cases) {
    std::string whole;
    c.stream->Decode(whole);
    for (size_t piece : {size_t{1}, size_t{13}, size_t{65536}})
      EXPECT_TRUE(ReadThrough(c.stream, piece) == whole) << c.name << " piece " << piece;
  }
}
