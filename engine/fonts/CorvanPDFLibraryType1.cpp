// Type 1 programs: splitting, decryption, the font dictionary, subroutines
// and charstrings, and the Type 1 charstring interpreter.
#include "CorvanPDFLibraryType1.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <string_view>
#include <utility>

#include "CorvanPDFLibraryExtra.h"
#include "CorvanPDFLibraryFontConst.h"
#include "CorvanPDFLibraryType1_Internal.h"
#include "Rtl.h"

namespace {

// The standard encoding: "|" name "*" code for every code with a character.
const char* const kStandardEncodingText =
    "|space*32|exclam*33|quotedbl*34|numbersign*35|dollar*36|percent*37|ampersand*38|quoteright*3"
    "9|parenleft*40|parenright*41|asterisk*42|plus*43|comma*44|hyphen*45|period*46|slash*47|zero*"
    "48|one*49|two*50|three*51|four*52|five*53|six*54|seven*55|eight*56|nine*57|colon*58|semicolo"
    "n*59|less*60|equal*61|greater*62|question*63|at*64|A*65|B*66|C*67|D*68|E*69|F*70|G*71|H*72|I"
    "*73|J*74|K*75|L*76|M*77|N*78|O*79|P*80|Q*81|R*82|S*83|T*84|U*85|V*86|W*87|X*88|Y*89|Z*90|bra"
    "cketleft*91|backslash*92|bracketright*93|asciicircum*94|underscore*95|quoteleft*96|a*97|b*98"
    "|c*99|d*100|e*101|f*102|g*103|h*104|i*105|j*106|k*107|l*108|m*109|n*110|o*111|p*112|q*113|r*"
    "114|s*115|t*116|u*117|v*118|w*119|x*120|y*121|z*122|braceleft*123|bar*124|braceright*125|asc"
    "iitilde*126|exclamdown*161|cent*162|sterling*163|fraction*164|yen*165|florin*166|section*167"
    "|currency*168|quotesingle*169|quotedblleft*170|guillemotleft*171|guilsinglleft*172|guilsingl"
    "right*173|fi*174|fl*175|endash*177|dagger*178|daggerdbl*179|periodcentered*180|paragraph*182"
    "|bullet*183|quotesinglbase*184|quotedblbase*185|quotedblright*186|guillemotright*187|ellipsi"
    "s*188|perthousand*189|questiondown*191|grave*193|acute*194|circumflex*195|tilde*196|macron*1"
    "97|breve*198|dotaccent*199|dieresis*200|ring*202|cedilla*203|hungarumlaut*205|ogonek*206|car"
    "on*207|emdash*208|AE*225|ordfeminine*227|Lslash*232|Oslash*233|OE*234|ordmasculine*235|ae*24"
    "1|dotlessi*245|lslash*248|oslash*249|oe*250|germandbls*251|";

// The CFF standard strings: "|", a three-digit string number and the string.
const char* const kCFFStandardStringsText =
    "|000.notdef|001space|002exclam|003quotedbl|004numbersign|005dollar|006percent|007ampersand|0"
    "08quoteright|009parenleft|010parenright|011asterisk|012plus|013comma|014hyphen|015period|016"
    "slash|017zero|018one|019two|020three|021four|022five|023six|024seven|025eight|026nine|027col"
    "on|028semicolon|029less|030equal|031greater|032question|033at|034A|035B|036C|037D|038E|039F|"
    "040G|041H|042I|043J|044K|045L|046M|047N|048O|049P|050Q|051R|052S|053T|054U|055V|056W|057X|05"
    "8Y|059Z|060bracketleft|061backslash|062bracketright|063asciicircum|064underscore|065quotelef"
    "t|066a|067b|068c|069d|070e|071f|072g|073h|074i|075j|076k|077l|078m|079n|080o|081p|082q|083r|"
    "084s|085t|086u|087v|088w|089x|090y|091z|092braceleft|093bar|094braceright|095asciitilde|096e"
    "xclamdown|097cent|098sterling|099fraction|100yen|101florin|102section|103currency|104quotesi"
    "ngle|105quotedblleft|106guillemotleft|107guilsinglleft|108guilsinglright|109fi|110fl|111enda"
    "sh|112dagger|113daggerdbl|114periodcentered|115paragraph|116bullet|117quotesinglbase|118quot"
    "edblbase|119quotedblright|120guillemotright|121ellipsis|122perthousand|123questiondown|124gr"
    "ave|125acute|126circumflex|127tilde|128macron|129breve|130dotaccent|131dieresis|132ring|133c"
    "edilla|134hungarumlaut|135ogonek|136caron|137emdash|138AE|139ordfeminine|140Lslash|141Oslash"
    "|142OE|143ordmasculine|144ae|145dotlessi|146lslash|147oslash|148oe|149germandbls|150onesuper"
    "ior|151logicalnot|152mu|153trademark|154Eth|155onehalf|156plusminus|157Thorn|158onequarter|1"
    "59divide|160brokenbar|161degree|162thorn|163threequarters|164twosuperior|165registered|166mi"
    "nus|167eth|168multiply|169threesuperior|170copyright|171Aacute|172Acircumflex|173Adieresis|1"
    "74Agrave|175Aring|176Atilde|177Ccedilla|178Eacute|179Ecircumflex|180Edieresis|181Egrave|182I"
    "acute|183Icircumflex|184Idieresis|185Igrave|186Ntilde|187Oacute|188Ocircumflex|189Odieresis|"
    "190Ograve|191Otilde|192Scaron|193Uacute|194Ucircumflex|195Udieresis|196Ugrave|197Yacute|198Y"
    "dieresis|199Zcaron|200aacute|201acircumflex|202adieresis|203agrave|204aring|205atilde|206cce"
    "dilla|207eacute|208ecircumflex|209edieresis|210egrave|211iacute|212icircumflex|213idieresis|"
    "214igrave|215ntilde|216oacute|217ocircumflex|218odieresis|219ograve|220otilde|221scaron|222u"
    "acute|223ucircumflex|224udieresis|225ugrave|226yacute|227ydieresis|228zcaron|229exclamsmall|"
    "230Hungarumlautsmall|231dollaroldstyle|232dollarsuperior|233ampersandsmall|234Acutesmall|235"
    "parenleftsuperior|236parenrightsuperior|237twodotenleader|238onedotenleader|239zerooldstyle|"
    "240oneoldstyle|241twooldstyle|242threeoldstyle|243fouroldstyle|244fiveoldstyle|245sixoldstyl"
    "e|246sevenoldstyle|247eightoldstyle|248nineoldstyle|249commasuperior|250threequartersemdash|"
    "251periodsuperior|252questionsmall|253asuperior|254bsuperior|255centsuperior|256dsuperior|25"
    "7esuperior|258isuperior|259lsuperior|260msuperior|261nsuperior|262osuperior|263rsuperior|264"
    "ssuperior|265tsuperior|266ff|267ffi|268ffl|269parenleftinferior|270parenrightinferior|271Cir"
    "cumflexsmall|272hyphensuperior|273Gravesmall|274Asmall|275Bsmall|276Csmall|277Dsmall|278Esma"
    "ll|279Fsmall|280Gsmall|281Hsmall|282Ismall|283Jsmall|284Ksmall|285Lsmall|286Msmall|287Nsmall"
    "|288Osmall|289Psmall|290Qsmall|291Rsmall|292Ssmall|293Tsmall|294Usmall|295Vsmall|296Wsmall|2"
    "97Xsmall|298Ysmall|299Zsmall|300colonmonetary|301onefitted|302rupiah|303Tildesmall|304exclam"
    "downsmall|305centoldstyle|306Lslashsmall|307Scaronsmall|308Zcaronsmall|309Dieresissmall|310B"
    "revesmall|311Caronsmall|312Dotaccentsmall|313Macronsmall|314figuredash|315hypheninferior|316"
    "Ogoneksmall|317Ringsmall|318Cedillasmall|319questiondownsmall|320oneeighth|321threeeighths|3"
    "22fiveeighths|323seveneighths|324onethird|325twothirds|326zerosuperior|327foursuperior|328fi"
    "vesuperior|329sixsuperior|330sevensuperior|331eightsuperior|332ninesuperior|333zeroinferior|"
    "334oneinferior|335twoinferior|336threeinferior|337fourinferior|338fiveinferior|339sixinferio"
    "r|340seveninferior|341eightinferior|342nineinferior|343centinferior|344dollarinferior|345per"
    "iodinferior|346commainferior|347Agravesmall|348Aacutesmall|349Acircumflexsmall|350Atildesmal"
    "l|351Adieresissmall|352Aringsmall|353AEsmall|354Ccedillasmall|355Egravesmall|356Eacutesmall|"
    "357Ecircumflexsmall|358Edieresissmall|359Igravesmall|360Iacutesmall|361Icircumflexsmall|362I"
    "dieresissmall|363Ethsmall|364Ntildesmall|365Ogravesmall|366Oacutesmall|367Ocircumflexsmall|3"
    "68Otildesmall|369Odieresissmall|370OEsmall|371Oslashsmall|372Ugravesmall|373Uacutesmall|374U"
    "circumflexsmall|375Udieresissmall|376Yacutesmall|377Thornsmall|378Ydieresissmall|379001.000|"
    "380001.001|381001.002|382001.003|383Black|384Bold|385Book|386Light|387Medium|388Regular|389R"
    "oman|390Semibold|";

// PostScript white space (NUL, tab, line feed, form feed, carriage return and space) separates
// tokens; NextTokenView skips runs of these bytes and they end names and words.
bool IsWhite(uint8_t c) { return c == 0 || c == 9 || c == 10 || c == 12 || c == 13 || c == 32; }

// These bytes end a name or a word even without white space before them, so "/FontName/Foo" splits
// into two names and a word stops at "{" or "[".
bool IsDelimiter(uint8_t c) {
  switch (c) {
    case '%': case '(': case ')': case '/': case '<': case '>': case '[': case ']': case '{': case '}':
      return true;
    default:
      return false;
  }
}

bool IsDigit(uint8_t c) { return c >= '0' && c <= '9'; }
bool IsLetter(uint8_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Index of "|<name>*" in the standard encoding text for a code; empty when
// the code has no character.
const std::vector<std::string>& StandardEncodingNames() {
  // Built once, on the first call. Each entry between two bars is split at its last "*": the part
  // before it is the name, and the number after it picks the slot. Entries whose number does not
  // parse, or falls outside 0..255, are skipped. Codes with no entry keep an empty string. For
  // example, "|space*32|" sets v[32] to "space".
  static const std::vector<std::string> names = [] {
    std::vector<std::string> v(256);
    std::string text = kStandardEncodingText;
    size_t pos = 0;
    while (pos < text.size()) {
      // The search starts one past the current bar, so it finds the bar that closes this entry.
      // After the text's final bar no further bar follows, and the loop ends.
      size_t bar = text.find('|', pos + 1);
      if (bar == std::string::npos) break;
      std::string entry = text.substr(pos + 1, bar - pos - 1);
      size_t star = entry.rfind('*');
      if (star != std::string::npos) {
        int32_t code = TextToIntegerDef(entry.substr(star + 1), -1);
        if (code >= 0 && code < 256) v[static_cast<size_t>(code)] = entry.substr(0, star);
      }
      // The bar that closed this entry opens the next one.
      pos = bar;
    }
    return v;
  }();
  return names;
}

const std::vector<std::string>& CFFStandardStrings() {
  // The three digits before each string are dropped unread. A string's position in the vector is
  // therefore fixed by the order of the entries in the text, and CFFStandardString indexes that
  // vector directly by SID.
  static const std::vector<std::string> strings = [] {
    std::vector<std::string> v;
    std::string text = kCFFStandardStringsText;
    size_t pos = 0;
    while (pos < text.size()) {
      size_t bar = text.find('|', pos + 1);
      if (bar == std::string::npos) break;
      std::string entry = text.substr(pos + 1, bar - pos - 1);
      // An entry of three characters or fewer carries no string and is skipped, which would shift
      // every later string down one place.
      if (entry.size() > 3) v.push_back(entry.substr(3));
      pos = bar;
    }
    return v;
  }();
  return strings;
}

}  // namespace

// ---------------------------------------------------------------------------
// Shared helpers of the decoder's units.

int32_t Type1TextToInt(const std::string& text, int32_t defaultValue) {
  // Text that ParseDecimalText rejects by throwing, a non-finite result, or a value outside int32
  // all give defaultValue. Otherwise the value is rounded to the nearest integer with nearbyint
  // under the current rounding mode. Under the default mode, "12.7" gives 13 and "2.5" gives 2.
  double v = 0;
  try {
    ParseDecimalText(text, v);
  } catch (const Exception&) {
    return defaultValue;
  }
  if (!std::isfinite(v)) return defaultValue;
  v = std::nearbyint(v);
  if (v < -2147483648.0 || v > 2147483647.0) return defaultValue;
  return static_cast<int32_t>(v);
}

// Every failure reads as 0, so a malformed operand text becomes 0 rather than an error. Type1Run's
// emptyFloat is also built this way.
double Type1TextToFloat(const std::string& text) {
  double v = 0;
  try {
    ParseDecimalText(text, v);
  } catch (const Exception&) {
    return 0;
  }
  return std::isfinite(v) ? v : 0;
}

namespace {

// The digits of a short integer token ("-" and up to nine digits), read
// without a string; false for any other form.
bool ShortInteger(std::string_view text, int32_t& value) {
  // Nine digits at most keep v below 1,000,000,000, so v * 10 + digit never overflows int32. An
  // empty text, a lone "-", or any non-digit returns false, and value is left untouched. For
  // example, "-42" sets value to -42.
  size_t i = 0;
  const bool negative = !text.empty() && text[0] == '-';
  if (negative) i = 1;
  if (i >= text.size() || text.size() - i > 9) return false;
  int32_t v = 0;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  value = negative ? -v : v;
  return true;
}

}  // namespace

// The short plain form is read in place without building a string. Anything else (a point, an
// exponent, ten or more digits) goes to TextToIntegerDef when Exact is true, or to the rounding
// Type1TextToInt. For example, "12.7" gives 13 with Exact false.
int32_t Type1TokenToInt(std::string_view text, int32_t defaultValue, bool Exact) {
  int32_t v = 0;
  if (ShortInteger(text, v)) return v;
  return Exact ? TextToIntegerDef(std::string(text), defaultValue) : Type1TextToInt(std::string(text), defaultValue);
}

// ---------------------------------------------------------------------------
// Pieces of one buffer.

TType1Pieces::TType1Pieces(std::initializer_list<std::string_view> Items) {
  // Each item is appended to this object's buffer, and its span records where the item lies.
  for (const std::string_view item : Items) push_back(item);
}

TType1Pieces& TType1Pieces::operator=(std::initializer_list<std::string_view> Items) {
  // clear drops the old spans and this object's share of the old buffer. The items then go into a
  // newly made buffer.
  clear();
  for (const std::string_view item : Items) push_back(item);
  return *this;
}

// A fresh buffer is made and reserved to the total size before the items go in, so the appends
// never reallocate. Other pieces that shared the old buffer keep it through their own pointers.
TType1Pieces& TType1Pieces::operator=(const std::vector<std::string>& Items) {
  clear();
  size_t total = 0;
  for (const std::string& item : Items) total += item.size();
  buffer_ = std::make_shared<std::string>();
  buffer_->reserve(total);
  spans_.reserve(Items.size());
  for (const std::string& item : Items) push_back(item);
  return *this;
}

void TType1Pieces::clear() {
  // shrink_to_fit returns the spans' memory. Resetting the pointer frees the buffer only when no
  // other object still shares it.
  spans_.clear();
  spans_.shrink_to_fit();
  buffer_.reset();
}

void TType1Pieces::push_back(std::string_view Bytes) {
  // Spans hold 32-bit offsets and lengths. The check throws before an append would push any byte
  // past what a uint32_t can address. If the buffer is shared, the other holders see it grow, but
  // their spans still cover the same bytes.
  if (!buffer_) buffer_ = std::make_shared<std::string>();
  const size_t offset = buffer_->size();
  if (offset > UINT32_MAX || Bytes.size() > UINT32_MAX - offset) throw EOutOfMemory("Font program too large");
  buffer_->append(Bytes);
  spans_.push_back({static_cast<uint32_t>(offset), static_cast<uint32_t>(Bytes.size())});
}

void TType1Pieces::SetBuffer(std::shared_ptr<std::string> Buffer) {
  // The old spans are dropped because they pointed into the previous buffer. Every span added
  // afterwards must lie inside Buffer.
  spans_.clear();
  buffer_ = std::move(Buffer);
}

bool TType1Pieces::AddSpan(size_t Offset, size_t Length) {
  // Fails, and adds nothing, when there is no buffer, when the range does not lie wholly inside
  // it, or when the buffer is too large for 32-bit spans. Callers such as AddSubr fall back to
  // copying on false.
  if (!buffer_ || Offset > buffer_->size() || Length > buffer_->size() - Offset || buffer_->size() > UINT32_MAX)
    return false;
  spans_.push_back({static_cast<uint32_t>(Offset), static_cast<uint32_t>(Length)});
  return true;
}

std::vector<std::string> TType1Pieces::Strings() const {
  // Each piece is copied into its own string, so the result outlives this object and its buffer.
  std::vector<std::string> out;
  out.reserve(size());
  for (size_t i = 0; i < size(); ++i) out.emplace_back((*this)[i]);
  return out;
}

bool operator==(const TType1Pieces& A, const std::vector<std::string>& B) {
  // Pieces and strings are compared by content, in order. A count mismatch fails at once.
  if (A.size() != B.size()) return false;
  for (size_t i = 0; i < B.size(); ++i)
    if (A[i] != B[i]) return false;
  return true;
}

std::string Type1FloatText(double value) {
  // A non-finite value prints as "0". Any other value goes through FormatPDFNumber with six
  // decimals, so the command list and the outline read the same rounded operands.
  if (!std::isfinite(value)) return "0";
  return FormatPDFNumber(value, 6);
}

std::string CharstringOperandText(const TCharstringOperand& op) {
  // An operand popped from an empty stack prints as the empty text. An rlineto with one missing
  // operand therefore reads "rlineto(3,)".
  return op.Empty ? std::string() : Type1FloatText(op.Value);
}

std::string CharstringEntryText(const char* name, std::initializer_list<TCharstringOperand> args, const char* tag) {
  // The name comes first, then the arguments in parentheses joined by commas, then a blank and the
  // tag. For example, name "rrcurveto", operands 1..6 and tag "vh" give "rrcurveto(1,2,3,4,5,6)
  // vh". Without arguments only the name appears, for example "closepath".
  std::string s = name;
  if (args.size() > 0) {
    s += '(';
    bool first = true;
    for (const TCharstringOperand& op : args) {
      if (!first) s += ',';
      s += CharstringOperandText(op);
      first = false;
    }
    s += ')';
  }
  if (tag != nullptr) {
    s += ' ';
    s += tag;
  }
  return s;
}

// ---------------------------------------------------------------------------
// Construction.

TPDFType1Decoder::TPDFType1Decoder() : ObjectStore(std::make_unique<TPDFStructure>()) {
  // The decoder owns its object store. FontDict starts as an empty dictionary from that store, so
  // lookups before ParseFontDictionary find nothing rather than dereferencing null.
  FontDict = ObjectStore->NewDictionary();
}

TPDFType1Decoder::~TPDFType1Decoder() = default;

std::string TPDFType1Decoder::StandardEncodingName(int32_t Code) {
  // Codes outside 0..255 and codes without a character both give the empty string. Type1Seac
  // treats that as "no glyph".
  if (Code < 0 || Code > 255) return {};
  return StandardEncodingNames()[static_cast<size_t>(Code)];
}

std::string TPDFType1Decoder::CFFStandardString(int32_t SID) {
  const std::vector<std::string>& s = CFFStandardStrings();
  // A negative SID or one past the table gives the empty string.
  if (SID < 0 || static_cast<size_t>(SID) >= s.size()) return {};
  return s[static_cast<size_t>(SID)];
}

// ---------------------------------------------------------------------------
// Splitting the program.

bool TPDFType1Decoder::LoadFontFileStream(TPDFStream* Stream) {
  // Three routes split the decoded stream into clear text, encrypted part and trailer. A stream
  // that starts with the segment marker 0x80 0x01 is split by its own segment headers. Declared
  // lengths are used when they fit the data and end the clear text just after "eexec". Otherwise
  // the split follows the "eexec" and "cleartomark" words. Only when neither word is present are
  // the lengths used regardless.
  if (Stream == nullptr || Stream->Dictionary() == nullptr) return false;
  TPDFDictionary* dict = Stream->Dictionary();
  // An indirect length is resolved through ResolveReference when that callback is set. A missing
  // entry, a non-number, a non-finite value or a value beyond ±9e15 reads as 0. That bound keeps
  // the int64 conversion defined and the sum of two lengths from overflowing.
  auto lengthOf = [&](const char* key) -> int64_t {
    TPDFObject* v = dict->FindValue(key, false);
    if (auto* ref = dynamic_cast<TPDFIndRef*>(v)) v = ResolveReference ? ResolveReference(ref) : ref->Resolve();
    auto* num = dynamic_cast<TPDFNumeric*>(v);
    if (num == nullptr || !std::isfinite(num->Value())) return 0;
    double d = std::nearbyint(num->Value());
    if (d < -9.0e15 || d > 9.0e15) return 0;
    return static_cast<int64_t>(d);
  };
  int64_t length1 = lengthOf("Length1");
  int64_t length2 = lengthOf("Length2");
  int64_t length3 = lengthOf("Length3");
  std::string data;
  Stream->DecodeUsing(data, ResolveReference);
  // A program stored in segments carries its own lengths.
  if (data.size() >= 2 && static_cast<uint8_t>(data[0]) == 0x80 && data[1] == 1) return LoadSegmentsFromString(data);
  const int64_t size = static_cast<int64_t>(data.size());
  // The slice is clamped to the data's end. A count of zero or less, or a start at or past the
  // end, gives the empty string.
  auto portion = [&](int64_t start, int64_t count) -> std::string {
    if (count <= 0 || start >= size) return {};
    return data.substr(static_cast<size_t>(start), static_cast<size_t>(std::min(count, size - start)));
  };
  // Lengths that do not split the data where its clear text ends are not
  // believed: the program is split at its "eexec" and at the zeros before
  // "cleartomark", as the format lays it out.
  const bool lengthsFit = length1 > 0 && length2 > 0 && length1 <= size && length1 + length2 <= size &&
                          std::max<int64_t>(length3, 0) <= size - length1 - length2;
  // The five bytes of "eexec" are part of the clear text, so a believable Length1 lies just past
  // them.
  const size_t eexec = data.find("eexec");
  // Length1 may end 5 to 8 bytes after the start of "eexec": the word itself plus up to three
  // bytes of line end or space. With "eexec" at offset 100, a Length1 of 106 is believed and 120
  // is not.
  const bool clearEndsAtEexec =
      eexec == std::string::npos ||
      (lengthsFit && static_cast<size_t>(length1) >= eexec + 5 && static_cast<size_t>(length1) <= eexec + 8);
  // Lengths that fit are used as given. The trailer may come out shorter than Length3 only if the
  // data ends first, which lengthsFit already rules out.
  if (lengthsFit && clearEndsAtEexec) {
    ClearText = portion(0, length1);
    EncryptedPart = portion(length1, length2);
    TrailerPart = portion(length1 + length2, length3);
    return true;
  }
  if (eexec != std::string::npos) {
    // White space after "eexec" is left in the clear text, so the encrypted part starts at its
    // first cipher or hex byte.
    size_t start = eexec + 5;
    while (start < data.size() && (data[start] == ' ' || data[start] == '\r' || data[start] == '\n' ||
                                   data[start] == '\t'))
      ++start;
    size_t end = data.size();
    // The last "cleartomark" is taken, since the trailer closes the program. A mark at or before
    // the encrypted start is ignored, and the encrypted part then runs to the end.
    if (const size_t mark = data.rfind("cleartomark"); mark != std::string::npos && mark > start) {
      end = mark;
      // The trailer's zeros (and the white space between them) belong to it.
      while (end > start && (data[end - 1] == '0' || data[end - 1] == ' ' || data[end - 1] == '\r' ||
                             data[end - 1] == '\n' || data[end - 1] == '\t'))
        --end;
    }
    // The clear text keeps "eexec" and the white space after it. The trailer starts at the first
    // of its zeros.
    ClearText = data.substr(0, start);
    EncryptedPart = data.substr(start, end - start);
    TrailerPart = data.substr(end);
    // Finding "eexec" counts as success only when some bytes lie between it and the trailer.
    return !EncryptedPart.empty();
  }
  // Without "eexec" the declared lengths are the only guide. The split succeeds only if each of
  // the three portions got its full declared length, with a negative Length3 counting as 0.
  if (length1 <= 0 || length2 <= 0) return false;
  ClearText = portion(0, length1);
  EncryptedPart = portion(length1, length2);
  TrailerPart = portion(length1 + length2, length3);
  return static_cast<int64_t>(ClearText.size()) == length1 && static_cast<int64_t>(EncryptedPart.size()) == length2 &&
         static_cast<int64_t>(TrailerPart.size()) == std::max<int64_t>(length3, 0);
}

bool TPDFType1Decoder::LoadSegmentsFromString(const std::string& Data) {
  // The three portions are cleared first, so a failure part way through leaves whatever segments
  // were appended before it.
  if (Data.empty()) return false;
  size_t pos = 0;
  int32_t segment = 0;
  ClearText.clear();
  EncryptedPart.clear();
  TrailerPart.clear();
  while (pos < Data.size()) {
    // Every segment must start with the 0x80 marker. Stray bytes between segments fail the whole
    // load.
    if (static_cast<uint8_t>(Data[pos]) != 0x80) return false;
    if (pos + 1 >= Data.size()) return false;
    uint8_t type = static_cast<uint8_t>(Data[pos + 1]);
    pos += 2;
    // Type 3 ends the program. Any type other than 1, 2 or 3 consumes only its two header bytes
    // before the next marker is read.
    if (type == 3) break;
    if (type != 1 && type != 2) continue;
    if (Data.size() - pos < 4) return false;
    // The length is little-endian. The bytes 10 27 00 00 give 0x2710, that is 10000.
    uint32_t length = static_cast<uint32_t>(static_cast<uint8_t>(Data[pos])) |
                      static_cast<uint32_t>(static_cast<uint8_t>(Data[pos + 1])) << 8 |
                      static_cast<uint32_t>(static_cast<uint8_t>(Data[pos + 2])) << 16 |
                      static_cast<uint32_t>(static_cast<uint8_t>(Data[pos + 3])) << 24;
    pos += 4;
    // Written as a subtraction from the remaining size, so a huge length cannot wrap pos past the
    // end.
    if (Data.size() - pos < length) return false;
    // Segments of one kind that follow each other make one portion: the
    // clear text, the encrypted part (often split over several binary
    // segments) and the trailer.
    const int32_t part = type == 2 ? 1 : (segment == 0 ? 0 : 2);
    const size_t start = pos;
    pos += length;
    // segment only grows, so a binary segment met after the trailer started is skipped and never
    // appended to the encrypted part.
    if (part < segment) continue;  // binary after the trailer began is dropped
    segment = part;
    std::string& target = part == 0 ? ClearText : part == 1 ? EncryptedPart : TrailerPart;
    target.append(Data, start, length);
  }
  return true;
}

std::string TPDFType1Decoder::Decrypt(const std::string& Data, uint16_t Key, int32_t Skip) {
  // This is a convenience wrapper over DecryptInto that returns a new string.
  std::string out;
  DecryptInto(Data, Key, Skip, out);
  return out;
}

void TPDFType1Decoder::DecryptInto(std::string_view Data, uint16_t Key, int32_t Skip, std::string& Out) {
  // If the data contains "eexec", decryption starts six bytes after its start: the word plus one
  // separating byte. Data without the word is decrypted from its first byte.
  size_t start = 0;
  const size_t found = Data.find("eexec");
  if (found != std::string_view::npos) start = found + 6;
  Out.clear();
  // Nothing to decrypt leaves Out empty.
  if (start >= Data.size()) return;
  // The first Skip plain bytes are worked through but not kept.
  const size_t skip = Skip > 0 ? std::min<size_t>(static_cast<size_t>(Skip), Data.size() - start) : 0;
  Out.resize(Data.size() - start - skip);
  char* out = Out.data();
  const uint8_t* in = reinterpret_cast<const uint8_t*>(Data.data());
  // The key kept in 16 bits: the arithmetic wraps as the format's mod 65536.
  uint16_t r = Key;
  // Each skipped byte still advances the key. The key always changes with the cipher byte, never
  // the plain one, so the bytes kept come out right only after this walk.
  for (size_t i = start; i < start + skip; ++i) r = static_cast<uint16_t>((in[i] + r) * 52845u + 22719u);
  const uint8_t* const end = in + Data.size();
  // plain = cipher XOR the high byte of r, then r = (cipher + r) * 52845 + 22719, wrapped to 16
  // bits by the cast.
  for (const uint8_t* p = in + start + skip; p < end; ++p) {
    const uint8_t c = *p;
    *out++ = static_cast<char>(c ^ (r >> 8));
    r = static_cast<uint16_t>((c + r) * 52845u + 22719u);
  }
}

// ---------------------------------------------------------------------------
// Tokens.

std::string TPDFType1Decoder::NextToken(const std::string& Data, size_t& Pos) const {
  // This is a convenience wrapper returning the token text, or the empty string at the end of the
  // data.
  std::string token;
  NextTokenInto(Data, Pos, token);
  return token;
}

void TType1Token::TextInto(std::string& Out) const {
  // Executable words get the "/ps:" prefix, so "def" reads "/ps:def" and stays distinct from a
  // literal name such as "/def". A number written with a decimal comma reads with a point at the
  // recorded offset, so "0,5" becomes "0.5".
  if (Word) {
    Out.assign("/ps:");
    Out.append(Bytes);
  } else {
    Out.assign(Bytes);
    if (Comma != std::string_view::npos) Out[Comma] = '.';
  }
}

std::string TType1Token::Text() const {
  std::string out;
  TextInto(out);
  return out;
}

bool TType1Token::IsWithComma(std::string_view Form) const {
  // The comparison reads the comma as a point. Only the first Form.size() bytes of Bytes are
  // compared.
  for (size_t i = 0; i < Form.size(); ++i)
    if (Form[i] != (i == Comma ? '.' : Bytes[i])) return false;
  return true;
}

bool TPDFType1Decoder::NextTokenInto(const std::string& Data, size_t& Pos, std::string& Token) const {
  // Token is cleared when no token remains, so a stale text cannot be mistaken for a new one.
  TType1Token token;
  if (!NextTokenView(Data, Pos, token)) {
    Token.clear();
    return false;
  }
  token.TextInto(Token);
  return true;
}

bool TPDFType1Decoder::NextTokenView(std::string_view Data, size_t& Pos, TType1Token& Token) const {
  // The returned token holds views into Data, so Data must outlive it. The token is reset first,
  // so the Word, Comma and Raw flags never carry over from a previous call.
  Token = TType1Token();
  const size_t n = Data.size();
  auto at = [&](size_t i) { return static_cast<uint8_t>(Data[i]); };
  for (;;) {
    while (Pos < n && IsWhite(at(Pos))) ++Pos;
    // A "%" comment runs to the next line feed or carriage return. The loop repeats because white
    // space and further comments may follow it.
    if (Pos < n && at(Pos) == '%') {
      while (Pos < n && at(Pos) != 10 && at(Pos) != 13) ++Pos;
      continue;
    }
    break;
  }
  // End of data, after white space and comments, is the normal end of scanning.
  if (Pos >= n) return false;
  const uint8_t c = at(Pos);
  // Brackets and braces are one-byte tokens, whatever follows them.
  if (c == '[' || c == ']' || c == '{' || c == '}') {
    Token.Bytes = Data.substr(Pos, 1);
    ++Pos;
    return true;
  }
  // The names learnt from Private come before the number check. A name such as "-|" starts with
  // "-" and would otherwise be read as the number "-". A match counts only when the name ends at
  // white space, a delimiter or the end, so "RDX" stays a word.
  for (const std::string* name : {&RDName, &NDName, &NPName}) {
    if (name->empty() || static_cast<uint8_t>((*name)[0]) != c || n - Pos < name->size() ||
        Data.compare(Pos, name->size(), *name) != 0)
      continue;
    size_t end = Pos + name->size();
    if (end >= n || IsWhite(at(end)) || IsDelimiter(at(end))) {
      Token.Bytes = Data.substr(Pos, name->size());
      Pos = end;
      return true;
    }
  }
  // A number is digits with at most one point. A comma counts as that point only between two
  // digits and before any point. For example, "0,039625" gives Bytes "0,039625" with Comma 1,
  // while "-" alone still comes out as a one-byte token.
  if (c == '-' || c == '.' || IsDigit(c)) {
    size_t start = Pos;
    bool dot = c == '.';
    ++Pos;
    // Programs written under a locale with a decimal comma ("0,039625")
    // give that comma between digits the place of the point.
    size_t comma = std::string_view::npos;
    while (Pos < n && (IsDigit(at(Pos)) || (!dot && (at(Pos) == '.' || (at(Pos) == ',' && IsDigit(at(Pos - 1)) &&
                                                                          Pos + 1 < n && IsDigit(at(Pos + 1))))))) {
      if (at(Pos) == '.' || at(Pos) == ',') dot = true;
      if (at(Pos) == ',') comma = Pos - start;
      ++Pos;
    }
    Token.Bytes = Data.substr(start, Pos - start);
    Token.Comma = comma;
    return true;
  }
  // Nested parentheses are counted, and backslash escapes of "(", ")" and "\" are stepped over.
  // The token keeps both outer parentheses. An unclosed string consumes the rest of the data and
  // returns false.
  if (c == '(') {
    size_t i = Pos + 1;
    int32_t depth = 1;
    while (i < n) {
      uint8_t d = at(i);
      if (d == '\\' && i + 1 < n && (at(i + 1) == '(' || at(i + 1) == ')' || at(i + 1) == '\\')) {
        i += 2;
        continue;
      }
      if (d == '(') ++depth;
      if (d == ')' && --depth == 0) break;
      ++i;
    }
    if (i >= n) {
      Pos = n;
      return false;
    }
    Token.Bytes = Data.substr(Pos, i + 1 - Pos);
    Pos = i + 1;
    return true;
  }
  // Only the text between "<" and ">" is kept. A missing ">" runs to the end of the data, and "<>"
  // returns false.
  if (c == '<' && Pos + 1 < n) {
    size_t close = Data.find('>', Pos + 1);
    if (close == std::string_view::npos) close = n;
    Token.Bytes = Data.substr(Pos + 1, close - Pos - 1);
    Pos = close < n ? close + 1 : n;
    return !Token.Bytes.empty();
  }
  // A literal name keeps its "/" and runs to the next white space or delimiter. A lone "/" gives
  // the one-byte token "/".
  if (c == '/') {
    size_t start = Pos;
    ++Pos;
    while (Pos < n && !IsWhite(at(Pos)) && !IsDelimiter(at(Pos))) ++Pos;
    Token.Bytes = Data.substr(start, Pos - start);
    return true;
  }
  // A word starts with a letter and is marked Word, so its text gains the "/ps:" prefix.
  if (IsLetter(c)) {
    size_t start = Pos;
    while (Pos < n && !IsWhite(at(Pos)) && !IsDelimiter(at(Pos))) ++Pos;
    Token.Bytes = Data.substr(start, Pos - start);
    Token.Word = true;
    return true;
  }
  // Any other byte (for example ")" or ">" on its own) returns false without moving Pos, which
  // ends the caller's scan.
  return false;
}

bool TPDFType1Decoder::IsRDToken(const std::string& t) const {
  // The RD operator is accepted in its common spellings ("-|" and "RD"), as a literal or
  // executable name, and as the name learnt from Private.
  return t == "-|" || t == "/-|" || t == "RD" || t == "/RD" || t == "/ps:RD" || t == RDName;
}

bool TPDFType1Decoder::IsNDToken(const std::string& t) const {
  // The ND operator is matched the same way: "|-", "ND", their literal and executable forms, and
  // the learnt name.
  return t == "|-" || t == "/|-" || t == "ND" || t == "/ND" || t == "/ps:ND" || t == NDName;
}

bool TPDFType1Decoder::IsRDToken(const TType1Token& t) const {
  // Most tokens are told apart by their first byte.
  if (t.Bytes.empty()) return RDName.empty() && !t.Word;
  // A word's text begins with "/ps:", so "/" stands for it in the filter.
  const char c = t.Word ? '/' : t.Bytes[0];
  if (c != '-' && c != '/' && c != 'R' && (RDName.empty() || c != RDName[0])) return false;
  return t.Is("-|") || t.Is("/-|") || t.Is("RD") || t.Is("/RD") || t.Is("/ps:RD") || t.Is(RDName);
}

bool TPDFType1Decoder::IsNDToken(const TType1Token& t) const {
  // This mirrors the RD check, using the ND spellings and NDName.
  if (t.Bytes.empty()) return NDName.empty() && !t.Word;
  const char c = t.Word ? '/' : t.Bytes[0];
  if (c != '|' && c != '/' && c != 'N' && (NDName.empty() || c != NDName[0])) return false;
  return t.Is("|-") || t.Is("/|-") || t.Is("ND") || t.Is("/ND") || t.Is("/ps:ND") || t.Is(NDName);
}

void TPDFType1Decoder::AddSubr(int32_t number, std::string_view data) {
  // emplace leaves an existing entry alone. When a number repeats, the first subroutine given that
  // number stays the one called, though the later bytes are still stored.
  subrIndex_.emplace(number, LocalSubrs.size());
  // Bytes of the buffer the subroutines are kept in are taken where they
  // lie; others are copied there.
  const std::shared_ptr<std::string>& buffer = LocalSubrs.Buffer();
  // Bytes already inside the subroutines' buffer become a span without copying. Anything else,
  // including a failed span, is appended to the buffer by push_back.
  const bool inside = buffer && !buffer->empty() && data.data() >= buffer->data() &&
                      data.data() + data.size() <= buffer->data() + buffer->size();
  if (!inside || !LocalSubrs.AddSpan(static_cast<size_t>(data.data() - buffer->data()), data.size()))
    LocalSubrs.push_back(data);
  // LocalSubrNumbers runs parallel to the pieces: entry k holds the number of piece k.
  LocalSubrNumbers.push_back(number);
}

void TPDFType1Decoder::Tokenize(const std::string& Data, std::vector<std::string>& Tokens) {
  // Each token text goes in as produced. The binary after an RD token in Subrs or CharStrings
  // arrives as one token of raw bytes.
  ScanTokenViews(Data, [&](const TType1Token& token) { Tokens.push_back(token.Text()); });
}

void TPDFType1Decoder::ScanTokens(const std::string& Data, const std::function<void(std::string_view)>& Take) {
  // One string is reused for every token, so Take sees a view that is valid only during its own
  // call.
  std::string text;
  ScanTokenViews(Data, [&](const TType1Token& token) {
    token.TextInto(text);
    Take(text);
  });
}

namespace {

// A number token as an integer: rounded (Exact false) or whole only.
int32_t TokenInteger(const TType1Token& token, int32_t defaultValue, bool exact) {
  // A plain number token is read in place. A word, or a number with a decimal comma, is read from
  // its text, where the comma has become a point.
  if (!token.Word && token.Comma == std::string_view::npos)
    return Type1TokenToInt(token.Bytes, defaultValue, exact);
  const std::string text = token.Text();
  return exact ? TextToIntegerDef(text, defaultValue) : Type1TextToInt(text, defaultValue);
}

}  // namespace

template <typename F>
void TPDFType1Decoder::ScanTokenViews(std::string_view Data, F&& Take) {
  // The names are reset on each scan, so names learnt from an earlier program do not leak into
  // this one.
  RDName = "RD";
  NDName = "ND";
  NPName = "NP";
  bool watching = false;
  int32_t bodyDepth = 0;
  bool subrMode = false;
  bool charMode = false;
  // Subrs holds declaredSubrs entries. storedSubrs counts those seen, and numbers a subroutine
  // that came without a "dup N".
  int32_t declaredSubrs = 0;
  int32_t storedSubrs = 0;
  bool pendingSet = false;
  int32_t pendingNumber = 0;
  TType1Token token, previous, remembered;
  size_t pos = 0;

  // The name a procedure definition was remembered under, without its "/".
  auto stripped = [&]() { return remembered.Bytes.empty() ? std::string() : std::string(remembered.Bytes.substr(1)); };
  // The bytes after an RD token, counted by the token before it.
  auto takeBinary = [&](const TType1Token& countToken) {
    // The count is the token just before RD. One byte after RD (its separating blank) is skipped.
    // The count is clamped to the bytes left, and a count of zero or less takes nothing. For
    // example, "5 RD " followed by five bytes takes exactly those five.
    const int32_t count = TokenInteger(countToken, 0, false);
    if (pos < Data.size()) ++pos;
    const size_t take = count > 0 ? std::min(static_cast<size_t>(count), Data.size() - pos) : 0;
    TType1Token bytes;
    bytes.Bytes = Data.substr(pos, take);
    bytes.Raw = true;
    pos += take;
    return bytes;
  };

  while (NextTokenView(Data, pos, token)) {
    if (watching) {
      // The last literal name is remembered, ignoring one spelled "/ps:...". In "/-| {string
      // currentfile exch readstring pop} def", the word readstring inside the braces makes "-|"
      // the RD name.
      if (!token.Word && token.Bytes[0] == '/' && token.Bytes.compare(0, 4, "/ps:") != 0) remembered = token;
      if (token.Is("{")) {
        ++bodyDepth;
      } else if (token.Is("}")) {
        if (bodyDepth > 0) --bodyDepth;
      } else if (bodyDepth > 0 && token.Is("/ps:readstring")) {
        RDName = stripped();
      } else if (bodyDepth > 0 && token.Is("/ps:def")) {
        NDName = stripped();
      } else if (bodyDepth > 0 && token.Is("/ps:put")) {
        // The NP definition is the last of the three, so watching stops here, and later braces
        // elsewhere in Private are not taken for definitions.
        NPName = stripped();
        watching = false;
      }
    }
    if (token.Is("/Private")) watching = true;

    // The count token after "/Subrs" is passed through and read. A count of zero or less leaves
    // subroutine mode off.
    if (token.Is("/Subrs")) {
      Take(token);
      if (!NextTokenView(Data, pos, token)) break;
      Take(token);
      declaredSubrs = TokenInteger(token, 0, false);
      storedSubrs = 0;
      pendingSet = false;
      subrMode = declaredSubrs > 0;
      charMode = false;
      previous = token;
      continue;
    }
    if (token.Is("/CharStrings")) {
      // CharStrings mode lasts to the end of the data unless another "/Subrs" turns it off. Every
      // RD token from here on takes binary bytes.
      charMode = true;
      subrMode = false;
      Take(token);
      previous = token;
      continue;
    }
    if (subrMode) {
      // "dup N" gives the next subroutine its number. Both tokens still go to Take.
      if (token.Is("/ps:dup")) {
        Take(token);
        if (!NextTokenView(Data, pos, token)) break;
        Take(token);
        pendingNumber = TokenInteger(token, 0, false);
        pendingSet = true;
        previous = token;
        continue;
      }
      if (IsRDToken(token)) {
        Take(token);
        // A subroutine without a pending "dup" gets the count of those stored so far. Mode ends
        // once the declared count is reached.
        AddSubr(pendingSet ? pendingNumber : storedSubrs, takeBinary(previous).Bytes);
        pendingSet = false;
        if (++storedSubrs >= declaredSubrs) subrMode = false;
        previous = token;
        continue;
      }
      // An ND token ends subroutine mode even when fewer subroutines than declared were stored.
      if (IsNDToken(token)) subrMode = false;
    } else if (charMode && IsRDToken(token)) {
      Take(token);
      Take(takeBinary(previous));
      previous = token;
      continue;
    }
    Take(token);
    previous = token;
  }
}

// ---------------------------------------------------------------------------
// The font dictionary.

bool TPDFType1Decoder::ParseFontDictionary() {
  // The built-in encoding starts as the standard one. The clear text's PostScript tokens are then
  // rewritten into PDF object syntax, parsed into a dictionary, and read for FontBBox, Encoding
  // and FontMatrix.
  for (int32_t code = 0; code < 256; ++code) {
    std::string name = StandardEncodingName(code);
    BuiltInEncoding[static_cast<size_t>(code)] = name.empty() ? ".notdef" : name;
  }
  std::vector<std::string> tokens;
  Tokenize(ClearText, tokens);

  const size_t n = tokens.size();
  std::vector<bool> removed(n, false);
  std::vector<std::string> out = tokens;
  bool beginOpensDict = false;
  bool inEncodingArray = false;
  auto remove = [&](size_t i) { removed[i] = true; };
  for (size_t i = 0; i < n; ++i) {
    const std::string& t = tokens[i];
    // Everything from "FontDirectory" up to "dict" is dropped, usually a "known" test with its
    // procedures and the dictionary size. The loop then lands on "dict", which removes itself. If
    // "dict" never appears, every remaining token is removed.
    if (t == "/ps:FontDirectory") {
      size_t j = i;
      while (j < n && tokens[j] != "/ps:dict") remove(j++);
      i = j - 1;
      continue;
    }
    // An encoding array built with "dup ... put" closes at its first "def" or "readonly", which
    // becomes "]".
    if (inEncodingArray) {
      if (t == "/ps:def" || t == "/ps:readonly") {
        out[i] = "]";
        inEncodingArray = false;
        continue;
      }
    }
    // These operators have no PDF form and are dropped. "dup 65 /A put" therefore leaves "65 /A".
    if (t == "/ps:readonly" || t == "/ps:def" || t == "/ps:currentdict" || t == "/ps:currentfile" ||
        t == "/ps:dup" || t == "/ps:put") {
      remove(i);
      continue;
    }
    // "end" closes the dictionary that "dict begin" opened. Procedure braces become PDF arrays.
    if (t == "/ps:end") {
      out[i] = ">>";
    } else if (t == "{") {
      out[i] = "[";
    } else if (t == "}") {
      out[i] = "]";
    } else if (t == "/ps:dict") {
      remove(i);
      if (i > 0) remove(i - 1);
      beginOpensDict = true;
      continue;
    } else if (t == "/ps:begin" && beginOpensDict) {
      out[i] = "<<";
      beginOpensDict = false;
    } else if (t == "/Encoding" && i + 1 < n) {
      if (tokens[i + 1] == "/ps:StandardEncoding") {
        out[i + 1] = "/StandardEncoding";
        ++i;
        continue;
      }
      if (i + 2 < n && tokens[i + 2] == "/ps:array") {
        out[i + 1] = "[";
        size_t j = i + 2;
        while (j < n && tokens[j] != "/ps:dup") remove(j++);
        inEncodingArray = true;
        i = j - 1;
        continue;
      }
    }
  }
  std::string text;
  // The kept tokens are joined with single blanks into the text the object store parses.
  for (size_t i = 0; i < n; ++i) {
    if (removed[i]) continue;
    if (!text.empty()) text += ' ';
    text += out[i];
  }
  // The text must parse to a dictionary. Anything else fails and leaves the earlier FontDict in
  // place.
  auto* dict = dynamic_cast<TPDFDictionary*>(ObjectStore->ParseText(text));
  if (dict == nullptr) return false;
  // The previous dictionary is freed once the new one is in hand, so FontDict never points at a
  // freed object.
  if (FontDict != nullptr && FontDict != dict) ObjectStore->FreeObject(FontDict);
  FontDict = dict;
  FontBBoxArray = dynamic_cast<TPDFArray*>(FontDict->FindValue("FontBBox", false));
  if (auto* encoding = dynamic_cast<TPDFArray*>(FontDict->FindValue("Encoding", false))) {
    // Numbers and names alternate: each name goes to the code set by the latest number. "32 /space
    // 65 /A" sets codes 32 and 65. Two names in a row overwrite the same code, and codes outside
    // 0..255 are ignored.
    int32_t code = 0;
    for (int32_t k = 0; k < encoding->Count(); ++k) {
      TPDFObject* item = encoding->ItemAt(k);
      if (auto* num = dynamic_cast<TPDFNumeric*>(item)) {
        code = num->AsInteger();
      } else if (auto* name = dynamic_cast<TPDFName*>(item)) {
        if (code >= 0 && code < 256) BuiltInEncoding[static_cast<size_t>(code)] = name->Value();
      }
    }
  }
  // MatrixScale is the first entry times 1000, so the usual 0.001 gives 1. A non-finite product
  // keeps the old scale.
  if (auto* matrix = dynamic_cast<TPDFArray*>(FontDict->FindValue("FontMatrix", false))) {
    if (auto* first = dynamic_cast<TPDFNumeric*>(matrix->ItemAt(0))) {
      double scale = first->Value() * 1000.0;
      if (std::isfinite(scale)) MatrixScale = scale;
    }
    SetOutlineMatrix(matrix);
  }
  return true;
}

void TPDFType1Decoder::SetOutlineMatrix(TPDFArray* matrix) {
  // The matrix falls back to identity when the array is not six numbers, or when MatrixScale is 0,
  // which would divide by zero below.
  OutlineMatrix = {1, 0, 0, 1, 0, 0};
  if (matrix == nullptr || matrix->Count() != 6 || !matrix->IsAllNumeric() || MatrixScale == 0) return;
  double v[6];
  for (int32_t k = 0; k < 6; ++k) {
    // Multiplying by 1000 and dividing by MatrixScale divides each entry by the first one. For
    // example, [0.001 0 0.000167 0.001 0 0] gives {1, 0, 0.167, 1, 0, 0}.
    v[k] = static_cast<TPDFNumeric*>(matrix->ItemAt(k))->Value() * 1000.0 / MatrixScale;
    // Beyond this a matrix draws nothing readable; the scale alone serves.
    if (!std::isfinite(v[k]) || std::fabs(v[k]) > 1e4) return;
  }
  // A matrix that maps everything onto a line draws nothing either.
  if (std::fabs(v[3] - v[1] * v[2]) < 1e-6) return;
  // The first entry is 1 by construction. The check v[3] - v[1]*v[2] is the determinant of the
  // normalised 2×2 part, so a matrix that maps onto a line stays identity.
  OutlineMatrix = {1, v[1], v[2], v[3], v[4], v[5]};
}

// The 256 names are copied into Names.
void TPDFType1Decoder::GetEncodingNames(TType1EncodingNames& Names) const { Names = BuiltInEncoding; }

// ---------------------------------------------------------------------------
// The private part.

void TPDFType1Decoder::SetCharStrings(std::vector<std::string> names, std::vector<std::string> data) {
  // The names are moved in and the bytes copied into one new buffer through the pieces' vector
  // assignment. The name index is then rebuilt to match.
  CharStringNames = std::move(names);
  CharStringData = data;
  IndexNames();
}

void TPDFType1Decoder::IndexNames() {
  // Builds an open-addressing table of glyph indices with linear probing, with -1 marking an empty
  // slot. The size is a power of two at least twice the name count and never below 16, so masking
  // the hash gives a slot. For example, 20 names get 64 slots.
  nameSlots_.clear();
  const size_t count = std::min(CharStringNames.size(), static_cast<size_t>(INT32_MAX));
  if (count == 0) return;
  size_t slots = 16;
  while (slots < 2 * count) slots *= 2;
  nameSlots_.assign(slots, -1);
  const size_t mask = slots - 1;
  for (size_t i = 0; i < count; ++i) {
    const std::string_view name = CharStringNames[i];
    for (size_t at = std::hash<std::string_view>{}(name) & mask;; at = (at + 1) & mask) {
      const int32_t held = nameSlots_[at];
      if (held < 0) {
        nameSlots_[at] = static_cast<int32_t>(i);
        break;
      }
      // When a name occurs twice, the lower index is kept, so lookups find the first charstring of
      // that name.
      if (CharStringNames[static_cast<size_t>(held)] == name) break;  // the first of a name stays
    }
  }
}

int32_t TPDFType1Decoder::NameIndexOf(std::string_view Name) const {
  // The table is at least half empty, so probing always reaches a free slot and the loop ends. A
  // name not present stops at the first -1.
  if (nameSlots_.empty()) return -1;
  const size_t mask = nameSlots_.size() - 1;
  for (size_t at = std::hash<std::string_view>{}(Name) & mask;; at = (at + 1) & mask) {
    const int32_t held = nameSlots_[at];
    if (held < 0) return -1;
    if (static_cast<size_t>(held) < CharStringNames.size() && CharStringNames[static_cast<size_t>(held)] == Name)
      return held;
  }
}

namespace {

bool IsHexDigit(uint8_t c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The encrypted part as bytes: the format allows it in hexadecimal, which
// its first four characters tell (white space between digits is dropped).
// False, Bytes untouched, when the part is binary and serves as it is.
bool EexecHexBytes(const std::string& part, std::string& bytes) {
  // Only the first four non-white characters decide the form. All hex means the part is
  // hexadecimal, and anything else means it is binary and left as it is.
  size_t i = 0;
  int digits = 0;
  for (; i < part.size() && digits < 4; ++i) {
    const uint8_t c = static_cast<uint8_t>(part[i]);
    if (IsWhite(c)) continue;
    if (!IsHexDigit(c)) return false;
    ++digits;
  }
  if (digits < 4) return false;
  bytes.clear();
  bytes.reserve(part.size() / 2);
  int high = -1;
  // Digits pair into bytes, high digit first. Decoding stops at the first byte that is neither
  // white space nor a hex digit, and an unpaired last digit is dropped. For example, "A1 0f" gives
  // the bytes 0xA1 0x0F.
  for (const char ch : part) {
    const uint8_t c = static_cast<uint8_t>(ch);
    if (IsWhite(c)) continue;
    if (!IsHexDigit(c)) break;
    const int v = IsDigit(c) ? c - '0' : (c | 0x20) - 'a' + 10;
    if (high < 0) {
      high = v;
    } else {
      bytes += static_cast<char>(high * 16 + v);
      high = -1;
    }
  }
  return true;
}

}  // namespace

bool TPDFType1Decoder::ParsePrivatePart() {
  // The private part is decrypted once into one buffer; the subroutines and
  // charstrings are ranges of it.
  auto program = std::make_shared<std::string>();
  {
    std::string hex;
    const bool isHex = EexecHexBytes(EncryptedPart, hex);
    // 55665 is the key the Type 1 format sets for eexec encryption, and its first four plain bytes
    // are discarded. Hex text is first turned into bytes.
    DecryptInto(isHex ? hex : EncryptedPart, 55665, 4, *program);
  }
  // A lenIV of 4 is the format's default, used when Private does not set one.
  LenIV = 4;
  bool lenIVRead = false;
  // Subroutines found during the scan lie inside this buffer, so AddSubr stores them as spans. A
  // LocalSubrs that already holds pieces keeps its own buffer, and new subroutines are copied into
  // it.
  if (LocalSubrs.empty()) LocalSubrs.SetBuffer(program);
  // The tokens are taken as they come: a charstring is the token two after
  // the one before an RD token, its name the one before that. last[k] holds
  // the token k + 1 places back.
  TType1Token last[3];
  int64_t index = -1;
  int64_t charStringsAt = -1;
  int32_t left = 0;
  std::vector<std::string> names;
  struct TRange {
    size_t offset, length;
  };
  std::vector<TRange> ranges;
  const std::string_view data = *program;
  ScanTokenViews(data, [&](const TType1Token& token) {
    ++index;
    // Only the first "/lenIV" counts. Its value must be a whole number, so anything else gives 4,
    // and the result is clamped to int16.
    if (!lenIVRead && index > 0 && last[0].Bytes.size() == 6 && last[0].Is("/lenIV")) {
      const int32_t v = TokenInteger(token, 4, true);
      LenIV = static_cast<int16_t>(std::clamp(v, -32768, 32767));
      lenIVRead = true;
    }
    // The token after "/CharStrings" is the declared count. It must be whole, or no charstrings
    // are collected.
    if (charStringsAt < 0) {
      if (token.Is("/CharStrings")) charStringsAt = index;
    } else if (index == charStringsAt + 1) {
      left = TokenInteger(token, 0, true);
    } else if (left > 0 && index >= 3 && IsRDToken(last[0])) {
      // The name without its "/" (an executable name keeps "ps:").
      const TType1Token& name = last[2];
      if (name.Word)
        names.push_back("ps:" + std::string(name.Bytes));
      else if (!name.Bytes.empty() && name.Bytes[0] == '/')
        names.emplace_back(name.Bytes.substr(1));
      else
        names.push_back(name.Text());
      // The raw token is a view into data, so its offset in the shared buffer follows from pointer
      // arithmetic.
      ranges.push_back({static_cast<size_t>(token.Bytes.data() - data.data()), token.Bytes.size()});
      --left;
    }
    last[2] = last[1];
    last[1] = last[0];
    last[0] = token;
  });
  // Without CharStrings the caches, names and charstrings stay as they were. LenIV and any
  // subroutines found have already changed.
  if (charStringsAt < 0) return false;
  // Glyphs drawn before (of a program let go and loaded again) are read
  // anew.
  CommandCache.clear();
  ShapeCache.Clear();
  BrokenKeys.clear();
  CharStringNames = std::move(names);
  // The charstrings become spans of the same decrypted buffer. No charstring bytes are copied.
  CharStringData.SetBuffer(program);
  for (const TRange& r : ranges) CharStringData.AddSpan(r.offset, r.length);
  IndexNames();
  // The encrypted bytes have served: the decrypted part holds all that is
  // read from them.
  std::string().swap(EncryptedPart);
  return true;
}

int32_t TPDFType1Decoder::CharStringIndex(const std::string& Name) const {
  // An exact name comes first. A name of the form "U+XXXX" is tried only when that fails.
  if (const int32_t index = NameIndexOf(Name); index >= 0) return index;
  if (Name.size() == 6 && TextStartsWith(Name, "U+")) {
    // A glyph named by its Unicode value (the standard Symbol font's codes)
    // is looked up by the glyph name of that value.
    const int32_t unicode = TextToIntegerDef("$" + Name.substr(2), -1);
    std::string glyphName;
    if (unicode > 0 && unicode <= 0xFFFF) UnicodeToGlyphName(static_cast<uint16_t>(unicode), glyphName);
    if (const int32_t index = glyphName.empty() ? -1 : NameIndexOf(glyphName); index >= 0) return index;
  }
  return -1;
}

double TPDFType1Decoder::GlyphAdvance(const std::string& Key) {
  // Returns -1 for an unknown glyph or when no advances are loaded. An index past the advances'
  // end takes the last advance.
  const int32_t index = CharStringIndex(Key);
  if (index < 0 || Advances.empty()) return -1;
  return Advances[std::min(static_cast<size_t>(index), Advances.size() - 1)];
}

void TPDFType1Decoder::FindCharString(const std::string& Name, std::string& Data) {
  // The bytes are copied, so Data stays valid after the program is released. A glyph not found
  // leaves Data empty.
  std::string_view found;
  if (FindCharStringData(Name, found))
    Data.assign(found);
  else
    Data.clear();
}

bool TPDFType1Decoder::FindCharStringData(const std::string& Name, std::string_view& Data) {
  // "GID:n" first tries a charstring named "CID:n", and failing that uses n itself as the index.
  // CurrentFD is set even when the lookup fails, to -1 when the index has no font dictionary
  // entry. Data is a view into the shared program buffer and is valid until the program is
  // reloaded or released.
  int32_t index = CharStringIndex(Name);
  if (index < 0 && TextStartsWith(Name, "GID:")) {
    std::string rest = Name.substr(4);
    const int32_t cid = NameIndexOf("CID:" + rest);
    index = cid >= 0 ? cid : TextToInteger(rest);
  }
  CurrentFD = index >= 0 && static_cast<size_t>(index) < GlyphFD.size() ? GlyphFD[static_cast<size_t>(index)] : -1;
  Data = {};
  if (index < 0 || static_cast<size_t>(index) >= CharStringData.size()) return false;
  Data = CharStringData[static_cast<size_t>(index)];
  return true;
}

bool ReadCharstringInteger(std::string_view data, size_t& i, uint8_t b, int32_t& value) {
  // b is the byte already read, and i points past it. Bytes 32..246 stand alone: 139 gives 0 and
  // 32 gives -107. Bytes 247..250 with one more byte give 108..1131, and 251..254 give -108..-1131
  // (for example, 247 0 gives 108). Byte 255 takes a big-endian 32-bit two's-complement value.
  // Running out of bytes, or a byte below 32, returns false.
  const size_t n = data.size();
  auto at = [&](size_t k) { return static_cast<uint8_t>(data[k]); };
  if (b >= 32 && b <= 246) {
    value = static_cast<int32_t>(b) - 139;
  } else if (b >= 247 && b <= 250) {
    if (i >= n) return false;
    value = (b - 247) * 256 + at(i++) + 108;
  } else if (b >= 251 && b <= 254) {
    if (i >= n) return false;
    value = -(b - 251) * 256 - at(i++) - 108;
  } else if (b == 255) {
    if (n - i < 4) return false;
    const uint32_t u = static_cast<uint32_t>(at(i)) << 24 | static_cast<uint32_t>(at(i + 1)) << 16 |
                       static_cast<uint32_t>(at(i + 2)) << 8 | at(i + 3);
    i += 4;
    value = static_cast<int32_t>(u);
  } else {
    return false;
  }
  return true;
}

// Charstrings and subroutines are encrypted unless lenIV is negative: the
// plain bytes, decrypted into Scratch when they are.
static std::string_view DecryptCharString(std::string_view data, int16_t lenIV, std::string& scratch) {
  // A negative lenIV means the bytes are stored plain. Otherwise 4330, the format's charstring
  // key, is used and lenIV bytes are skipped. The returned view points into scratch and is valid
  // only until scratch is reused.
  if (lenIV < 0) return data;
  TPDFType1Decoder::DecryptInto(data, 4330, lenIV, scratch);
  return scratch;
}

void TPDFType1Decoder::GetSubr(int32_t Number, std::string& Data) {
  // Only Type 1 charstrings use these subroutines. An unknown number, or a stale index, leaves
  // Data empty.
  auto it = subrIndex_.find(Number);
  if (it == subrIndex_.end() || CharStringFormat != 1 || it->second >= LocalSubrs.size()) {
    Data.clear();
    return;
  }
  std::string plain;
  Data.assign(DecryptCharString(LocalSubrs[it->second], LenIV, plain));
}

bool TPDFType1Decoder::PrepareGlyph(const std::string& Name) {
  // Commands are cached by glyph name, including an empty list, so a glyph is interpreted only
  // once per loaded program. ParsePrivatePart clears the cache on reload.
  auto cached = CommandCache.find(Name);
  if (cached != CommandCache.end()) {
    Commands = cached->second;
    return true;
  }
  // Format 2 glyphs go to the Type 2 interpreter. Any other value is run as Type 1.
  bool result = CharStringFormat == 2 ? InterpretType2(Name) : InterpretType1(Name);
  CommandCache.emplace(Name, Commands);
  return result;
}

// ---------------------------------------------------------------------------
// The command list.

void TPDFType1Decoder::PushEntry(std::string text) { Commands.push_back(std::move(text)); }

// ---------------------------------------------------------------------------
// Type 1 charstrings.
//
// One interpreter serves the drawing and the command list: each entry goes
// either straight to the outline builder or, as text, into Commands. The
// operands are kept as numbers as their texts read back (a quotient cut to
// six decimals as its text is, an operand popped from nothing as the empty
// text reads), so that both give the same glyph.

using TType1Operand = TCharstringOperand;

// Holds the state of one glyph's interpretation across nested subroutine calls and seac. The
// operand stack, the flex points and the PostScript stack that othersubrs leave values on all
// survive a callsubr or return. The depth and step counts bound recursion and work for the whole
// glyph.
struct TPDFType1Decoder::TType1Run {
  // Where the entries go: the outline being built, or, when null, the
  // command list as texts.
  TType1OutlineBuilder* outline = nullptr;
  // Exactly one of outline and commands is set, by OutlineFromType1 or InterpretType1.
  std::vector<std::string>* commands = nullptr;
  // The operands that may still be popped (an entry buries those before it).
  std::vector<TType1Operand> operands;
  // How many texts the command list holds: entries and operands.
  size_t entries = 0;
  // The values othersubrs leave for the escape-17 pop, last pushed first out.
  std::vector<TType1Operand> psStack;
  bool flexMode = false;
  int32_t flexCount = 0;
  // In flex mode the seven rmoveto points are stored here in order (the reference point and six
  // curve points), not drawn.
  TType1Operand flexPoints[7][2];
  // The current subroutine nesting level. It selects the plainScratch_ slot that decryption at
  // this level uses.
  int32_t depth = 0;
  // The number of bytes read over the whole glyph, subroutines and seac parts included, checked
  // against Type1MaxGlyphSteps.
  int64_t steps = 0;
  // What the empty text reads as: a number, and an integer with each
  // default the interpreter gives.
  double emptyFloat = Type1TextToFloat(std::string());

  void Push(TType1Operand op) {
    operands.push_back(op);
    // Each operand counts as one text of the command list, so the entry limit also bounds runaway
    // operand pushes.
    ++entries;
  }
  void Push(double v) { Push(TType1Operand{v, false}); }
  TType1Operand Pop() {
    // An empty stack yields an empty operand rather than failing. It prints as the empty text and
    // reads as emptyFloat, and entries is not decremented.
    if (operands.empty()) return TType1Operand{0, true};
    const TType1Operand op = operands.back();
    operands.pop_back();
    --entries;
    return op;
  }
  double Arg(const TType1Operand& op) const { return op.Empty ? emptyFloat : op.Value; }
  static int32_t Int(const TType1Operand& op, int32_t defaultValue) {
    // An empty operand reads as Type1TextToInt gives the empty text, which falls back to
    // defaultValue when that text does not parse. Other values are rounded, and non-finite or
    // out-of-range values give defaultValue.
    if (op.Empty) return Type1TextToInt(std::string(), defaultValue);
    if (!std::isfinite(op.Value)) return defaultValue;
    const double v = std::nearbyint(op.Value);
    if (v < -2147483648.0 || v > 2147483647.0) return defaultValue;
    return static_cast<int32_t>(v);
  }
  // The operands no entry took stay in the command list where they were
  // pushed.
  void BuryOperands() {
    // Unused operands stay in the command list as separate texts before the entry. For an outline
    // they are simply dropped, and entries still counts them.
    if (commands != nullptr)
      for (const TType1Operand& op : operands) commands->push_back(CharstringOperandText(op));
    operands.clear();
  }
  // An entry: the operands before it can no longer be popped. In the
  // command list it reads name(arg,...) and the tag after a blank; an entry
  // without arguments is its name alone.
  void Entry(TType1GlyphCommand command, const char* name, std::initializer_list<TType1Operand> args,
             const char* tag = nullptr) {
    BuryOperands();
    ++entries;
    if (outline != nullptr) {
      // Arguments beyond kMaxArguments are dropped, and missing ones stay 0. Empty operands become
      // emptyFloat through Arg.
      double a[TType1OutlineBuilder::kMaxArguments] = {};
      size_t k = 0;
      for (const TType1Operand& op : args)
        if (k < TType1OutlineBuilder::kMaxArguments) a[k++] = Arg(op);
      outline->Add(command, a);
      return;
    }
    commands->push_back(CharstringEntryText(name, args, tag));
  }
};

bool TPDFType1Decoder::Type1Glyph(TType1Run& run, const std::string& Name) {
  // One decrypted charstring a call depth, the glyph's at depth 0.
  if (plainScratch_.size() < static_cast<size_t>(Type1MaxSubrDepth) + 1)
    plainScratch_.resize(static_cast<size_t>(Type1MaxSubrDepth) + 1);
  std::string_view found;
  FindCharStringData(Name, found);
  const std::string_view data = DecryptCharString(found, LenIV, plainScratch_[0]);
  // A glyph not found, or one with nothing left after the lenIV skip, runs nothing and reports
  // false.
  if (data.empty()) return false;
  run.operands.reserve(32);
  RunType1(run, data);
  return true;
}

bool TPDFType1Decoder::InterpretType1(const std::string& Name) {
  // Leftover operands are buried at the end, so the list shows every number the charstring pushed.
  Commands.clear();
  TType1Run run;
  run.commands = &Commands;
  const bool found = Type1Glyph(run, Name);
  run.BuryOperands();
  return found;
}

bool TPDFType1Decoder::OutlineFromType1(const std::string& Name, TType1GlyphOutline& Outline) {
  // The builder writes into Outline. Entries go there, and no command texts are made.
  TType1OutlineBuilder builder(Outline);
  TType1Run run;
  run.outline = &builder;
  return Type1Glyph(run, Name);
}

// seac: the base glyph, then the accent moved by its offset.
void TPDFType1Decoder::Type1Seac(TType1Run& run) {
  // The operands come off in reverse of their push order: asb adx ady bchar achar. Codes are read
  // as standard encoding codes, and an unknown code gives -1, so the glyph draws nothing. All five
  // operands are consumed either way.
  const int32_t achar = TType1Run::Int(run.Pop(), -1);
  const int32_t bchar = TType1Run::Int(run.Pop(), -1);
  const TType1Operand ady = run.Pop(), adx = run.Pop(), asb = run.Pop();
  const std::string base = StandardEncodingName(bchar);
  const std::string accent = StandardEncodingName(achar);
  if (base.empty() || accent.empty()) return;
  // Read at the depth of the charstring that asks, which is not read again.
  if (run.depth < 0 || static_cast<size_t>(run.depth) >= plainScratch_.size()) return;
  // The base and the accent share this depth's scratch. The base is fully run before the accent is
  // decrypted over it.
  std::string& scratch = plainScratch_[static_cast<size_t>(run.depth)];
  std::string_view data;
  FindCharStringData(base, data);
  RunType1(run, DecryptCharString(data, LenIV, scratch));
  // The seac entry between the two parts carries the accent's offset, so what follows it is drawn
  // moved. A base that is missing runs as empty bytes and draws nothing.
  run.Entry(TType1GlyphCommand::Seac, "seac", {asb, adx, ady});
  FindCharStringData(accent, data);
  RunType1(run, DecryptCharString(data, LenIV, scratch));
}

// The escape operators (12 and a second byte).
void TPDFType1Decoder::Type1Escape(TType1Run& run, uint8_t e) {
  using C = TType1GlyphCommand;
  switch (e) {
    case 0:
      run.Entry(C::Other, "dotsection", {});
      break;
    case 1:
      run.Entry(C::Other, "vstem3", {});
      break;
    case 2:
      run.Entry(C::Other, "hstem3", {});
      break;
    case 6:
      Type1Seac(run);
      break;
    case 7: {
      const TType1Operand wy = run.Pop(), wx = run.Pop(), sby = run.Pop(), sbx = run.Pop();
      run.Entry(C::Sbw, "sbw", {sbx, sby, wx, wy});
      break;
    }
    case 12: {
      // The divisor is on top. A zero divisor pushes 0. Otherwise the quotient is replaced by the
      // number its six-decimal text reads back as, so 7 3 div gives the value of its printed text
      // rather than the full double.
      const TType1Operand divisorOp = run.Pop(), dividendOp = run.Pop();
      const double divisor = run.Arg(divisorOp);
      const double dividend = run.Arg(dividendOp);
      // The quotient as its text of six decimals reads back.
      run.Push(divisor == 0 ? 0.0 : Type1TextToFloat(Type1FloatText(dividend / divisor)));
      break;
    }
    case 16:
      Type1OtherSubr(run);
      break;
    case 17:
      // Pops what an othersubr left, or pushes 0 when it left nothing.
      if (run.psStack.empty()) {
        run.Push(0.0);
      } else {
        run.Push(run.psStack.back());
        run.psStack.pop_back();
      }
      break;
    case 33: {
      // y is on top, so it comes off before x.
      const TType1Operand y = run.Pop();
      const TType1Operand x = run.Pop();
      run.Entry(C::SetCurrentPoint, "setcurrentpoint", {x, y});
      break;
    }
    default:
      break;
  }
}

// callothersubr: flex (othersubrs 1, 2 and 0) and hint replacement (3).
void TPDFType1Decoder::Type1OtherSubr(TType1Run& run) {
  // The othersubr number is on top, then the argument count. The arguments of othersubrs 1 and 2
  // are not popped and stay on the stack.
  const int32_t k = TType1Run::Int(run.Pop(), -1);
  run.Pop();  // the argument count
  // Othersubr 1 starts flex. Each rmoveto then stores a point at flexCount, and each othersubr 2
  // that follows moves to the next slot.
  if (k == 1) {
    run.flexMode = true;
    run.flexCount = 0;
  } else if (k == 2) {
    ++run.flexCount;
  } else if (k == 0) {
    const TType1Operand y = run.Pop();
    const TType1Operand x = run.Pop();
    run.Pop();  // flex height
    // Only a complete flex of seven points gives an entry. Any other count draws nothing, and the
    // stored moves are lost.
    if (run.flexCount == 7) {
      const auto& p = run.flexPoints;
      run.Entry(TType1GlyphCommand::Flex, "flex",
                {p[0][0], p[0][1], p[1][0], p[1][1], p[2][0], p[2][1], p[3][0], p[3][1], p[4][0], p[4][1], p[5][0],
                 p[5][1], p[6][0], p[6][1]});
    }
    run.flexMode = false;
    run.flexCount = 0;
    // The end point goes onto the PostScript stack y first, so the two pops that follow get x,
    // then y.
    run.psStack.push_back(y);
    run.psStack.push_back(x);
  } else if (k == 3) {
    // Hint replacement leaves 3 for the following pop, which callsubr then reads as its subroutine
    // number.
    run.psStack.push_back(TType1Operand{3, false});
  }
}

void TPDFType1Decoder::RunType1(TType1Run& run, std::string_view data) {
  // Past the depth limit the call returns at once. This bounds recursion through callsubr and
  // seac.
  if (run.depth >= Type1MaxSubrDepth) return;
  const TDepthGuard guard(run.depth);
  using C = TType1GlyphCommand;
  const TType1Operand zero{0, false};
  const size_t n = data.size();
  size_t i = 0;
  auto at = [&](size_t k) { return static_cast<uint8_t>(data[k]); };
  while (i < n) {
    // Both counters live in the run, so exceeding either ends this level at its next byte. Every
    // enclosing level then stops too, because each checks the same counters.
    if (++run.steps > Type1MaxGlyphSteps || run.entries > Type1MaxCommandEntries) return;
    const uint8_t b = at(i++);
    // Bytes 32..255 are operands. A truncated multi-byte number ends this level.
    if (b >= 32) {
      int32_t v = 0;
      if (!ReadCharstringInteger(data, i, b, v)) return;
      run.Push(static_cast<double>(v));
      continue;
    }
    switch (b) {
      case 1:
      case 3: {
        const TType1Operand d = run.Pop();
        const TType1Operand p = run.Pop();
        // hstem/vstem draw nothing, but they still become entries, which buries the operands
        // before them.
        run.Entry(C::Other, b == 1 ? "hstem" : "vstem", {p, d});
        break;
      }
      case 4:
      case 21:
      // 21 is rmoveto, 22 is hmoveto and 4 is vmoveto. The missing coordinate of the last two is
      // 0.
      case 22: {
        TType1Operand dx = zero, dy = zero;
        if (b == 21) {
          dy = run.Pop();
          dx = run.Pop();
        } else if (b == 22) {
          dx = run.Pop();
        } else {
          dy = run.Pop();
        }
        // During flex, moves are stored as points, not drawn. A flexCount outside 0..6 draws them
        // normally.
        if (run.flexMode && run.flexCount >= 0 && run.flexCount <= 6) {
          run.flexPoints[run.flexCount][0] = dx;
          run.flexPoints[run.flexCount][1] = dy;
        } else {
          run.Entry(C::RMoveTo, "rmoveto", {dx, dy});
        }
        break;
      }
      case 5: {
        const TType1Operand dy = run.Pop();
        const TType1Operand dx = run.Pop();
        run.Entry(C::RLineTo, "rlineto", {dx, dy});
        break;
      }
      // hlineto and vlineto appear as rlineto with a zero coordinate.
      case 6:
        run.Entry(C::RLineTo, "rlineto", {run.Pop(), zero});
        break;
      case 7:
        run.Entry(C::RLineTo, "rlineto", {zero, run.Pop()});
        break;
      case 8: {
        TType1Operand a[6];
        // rrcurveto pops six operands from the top down, so a[0] is the one pushed first.
        for (int k = 5; k >= 0; --k) a[k] = run.Pop();
        run.Entry(C::RRCurveTo, "rrcurveto", {a[0], a[1], a[2], a[3], a[4], a[5]}, "rr");
        break;
      }
      case 9:
        run.Entry(C::ClosePath, "closepath", {});
        break;
      case 10: {
        // callsubr works only for Type 1 charstrings. An unknown number skips the call and
        // continues with the next byte.
        const int32_t number = TType1Run::Int(run.Pop(), -1);
        // The subroutine is decrypted at this depth's room: the charstring
        // being walked lies one depth up.
        auto it = subrIndex_.find(number);
        if (it == subrIndex_.end() || CharStringFormat != 1 || it->second >= LocalSubrs.size()) break;
        // A depth with no scratch slot skips the call. Otherwise the subroutine's bytes are run in
        // full before the caller continues.
        if (static_cast<size_t>(run.depth) >= plainScratch_.size()) break;
        RunType1(run, DecryptCharString(LocalSubrs[it->second], LenIV,
                                        plainScratch_[static_cast<size_t>(run.depth)]));
        break;
      }
      // return needs no action: a subroutine's run ends at its last byte anyway.
      case 11:
        break;
      case 12:
        // A 12 with no second byte ends this level.
        if (i >= n) return;
        Type1Escape(run, at(i++));
        break;
      case 13: {
        const TType1Operand wx = run.Pop();
        const TType1Operand sbx = run.Pop();
        run.Entry(C::Hsbw, "hsbw", {sbx, wx});
        break;
      }
      case 14:
        run.Entry(C::EndChar, "endchar", {});
        break;
      // vhcurveto becomes an rrcurveto that starts vertical and ends horizontal, with dx1 and dy3
      // zero. hvcurveto below does the reverse. The tag records which form it was.
      case 30: {
        const TType1Operand dx3 = run.Pop(), dy2 = run.Pop(), dx2 = run.Pop(), dy1 = run.Pop();
        run.Entry(C::RRCurveTo, "rrcurveto", {zero, dy1, dx2, dy2, dx3, zero}, "vh");
        break;
      }
      case 31: {
        const TType1Operand dy3 = run.Pop(), dy2 = run.Pop(), dx2 = run.Pop(), dx1 = run.Pop();
        run.Entry(C::RRCurveTo, "rrcurveto", {dx1, zero, dx2, dy2, zero, dy3}, "hv");
        break;
      }
      // Other operator bytes (for example 15 to 20 and 23 to 29) are skipped, and their operands
      // stay on the stack.
      default:
        break;
    }
  }
}

// ---------------------------------------------------------------------------
// What a loaded program holds.

size_t TPDFType1Decoder::ProgramBytes() const {
  // The estimate counts capacities, not sizes. Strings of capacity 15 or less are taken to live
  // inside the string object, and map and cache nodes are counted at fixed sizes (32 and 64
  // bytes).
  size_t bytes = ClearText.capacity() + EncryptedPart.capacity() + TrailerPart.capacity();
  // The buffers of the pieces, each counted once.
  const std::string* counted = nullptr;
  // LocalSubrs and CharStringData usually share the decrypted buffer, so a buffer equal to the
  // last one counted is skipped.
  for (const TType1Pieces* pieces : {&LocalSubrs, &CharStringData}) {
    bytes += pieces->SpanBytes();
    const std::string* buffer = pieces->Buffer().get();
    if (buffer != nullptr && buffer != counted) {
      bytes += buffer->capacity();
      counted = buffer;
    }
  }
  bytes += LocalSubrNumbers.capacity() * sizeof(int32_t);
  for (const std::string& s : GlobalSubrs) bytes += sizeof(std::string) + s.capacity();
  for (const std::vector<std::string>& list : FDLocalSubrs)
    for (const std::string& s : list) bytes += sizeof(std::string) + s.capacity();
  bytes += CharStringNames.capacity() * sizeof(std::string);
  for (const std::string& name : CharStringNames)
    if (name.capacity() > 15) bytes += name.capacity();
  bytes += nameSlots_.capacity() * sizeof(int32_t) + subrIndex_.size() * 32 + GlyphFD.capacity();
  for (const auto& [key, commands] : CommandCache) {
    bytes += 64 + key.capacity();
    for (const std::string& c : commands) bytes += sizeof(std::string) + (c.capacity() > 15 ? c.capacity() : 0);
  }
  bytes += ShapeCache.Bytes();
  for (const std::string& s : plainScratch_) bytes += s.capacity();
  bytes += scratchOutline_.Bytes();
  return bytes;
}

void TPDFType1Decoder::ReleaseProgram() {
  // Each member is swapped with an empty one so its memory is returned, not just emptied. After
  // this, glyph lookups find nothing until a program is loaded again.
  std::string().swap(ClearText);
  std::string().swap(EncryptedPart);
  std::string().swap(TrailerPart);
  LocalSubrs.clear();
  std::vector<int32_t>().swap(LocalSubrNumbers);
  std::vector<std::string>().swap(GlobalSubrs);
  std::vector<std::vector<std::string>>().swap(FDLocalSubrs);
  std::vector<std::string>().swap(CharStringNames);
  CharStringData.clear();
  std::vector<int32_t>().swap(nameSlots_);
  std::unordered_map<int32_t, size_t>().swap(subrIndex_);
  CommandCache.clear();
  ShapeCache.Clear();
  BrokenKeys.clear();
  std::vector<std::string>().swap(Commands);
  std::vector<std::string>().swap(plainScratch_);
  // The scratch outline is replaced with a new one, so its buffers are freed too.
  scratchOutline_ = TType1GlyphOutline();
}
