// Writing objects as PDF text, and the object operations built on the
// written form.
#include <exception>

#include "CorvanPDFLibraryExtra.h"
#include "CorvanPDFLibraryStructure.h"
#include "Rtl.h"

namespace {

constexpr char HexDigits[] = "0123456789ABCDEF";

// Bytes outside 33 to 126, the delimiter characters and '#' itself are written as #hh, so the name
// reads back as one token; an unescaped '#' would be read as the start of an escape.
bool NameByteNeedsEscape(unsigned char c) {
  if (c <= 32 || c >= 127) return true;
  switch (c) {
    case '#': case '%': case '(': case ')': case '/': case '<': case '>':
    case '[': case ']': case '{': case '}':
      return true;
    default:
      return false;
  }
}

// The written text of an object that may be absent: a missing item or value
// is written as null, so that the entries after it keep their places when the
// text is read back.
void WriteItem(TPDFObject* obj, std::string& text) {
  if (obj)
    obj->WriteToString(text);
  else
    text = "null";
}

}  // namespace

void TPDFNumeric::WriteToString(std::string& text) {
  // Without an owning store the number is formatted with 4 decimals.
  FormatPDFNumber(value_, Owner() ? Owner()->Decimals : 4, text);
  // A number read from a file is written so that it reads back the same: as
  // the store's fixed decimals when they keep it, else as it was read.
  if (kindByte_ == 0 || ReadToken(text) == value_) return;
  if (std::string source = SourceText(); !source.empty()) text = std::move(source);
}

void TPDFNull::WriteToString(std::string& text) { text = "null"; }

void TPDFBoolean::WriteToString(std::string& text) { text = Value() ? "true" : "false"; }

void TPDFIndRef::WriteToString(std::string& text) {
  // Object 0 (and below) is never an object: such a reference is written
  // as what it resolves to.
  if (refObjectNumber_ <= 0) {
    text = "null";
    return;
  }
  // Written as "N G R": object 12 with generation 0 gives "12 0 R".
  text = IntegerToText(refObjectNumber_);
  text += ' ';
  text += IntegerToText(refGeneration_);
  text += " R";
}

void TPDFName::WriteToString(std::string& text) {
  text.clear();
  // Reserves room only for the slash and the bytes as they are; each escaped byte adds two more,
  // so the string may still grow.
  text.reserve(value_.size() + 1);
  text += '/';
  // Example: the name A B is written /A#20B, because the space byte 0x20 becomes two hex digits,
  // high nibble first.
  for (unsigned char c : value_) {
    if (NameByteNeedsEscape(c)) {
      text += '#';
      text += HexDigits[c >> 4];
      text += HexDigits[c & 15];
    } else {
      text += static_cast<char>(c);
    }
  }
}

void TPDFString::WriteToString(std::string& text) {
  text.clear();
  // A hex string is written as two uppercase digits per byte, so the bytes ab give <6162>.
  if (IsHex() == 1) {
    text.reserve(value_.size() * 2 + 2);
    text += '<';
    for (unsigned char c : value_) {
      text += HexDigits[c >> 4];
      text += HexDigits[c & 15];
    }
    text += '>';
    return;
  }
  if (IsHex() != 0) return;
  // The exact length is counted first: 2 for the parentheses, plus 2 for each byte that takes a
  // backslash and 1 for any other. For example, the bytes a(b give (a\(b), which is 2 + 1 + 2 + 1
  // = 6.
  size_t size = 2;
  for (unsigned char c : value_) {
    switch (c) {
      case 8: case 9: case 10: case 12: case 13: case '(': case ')': case '\\':
        size += 2;
        break;
      default:
        size += 1;
    }
  }
  text.reserve(size);
  text += '(';
  for (unsigned char c : value_) {
    switch (c) {
      case 8: text += "\\b"; break;
      case 9: text += "\\t"; break;
      case 10: text += "\\n"; break;
      case 12: text += "\\f"; break;
      case 13: text += "\\r"; break;
      case '(': case ')': case '\\':
        text += '\\';
        text += static_cast<char>(c);
        break;
      default:
        // Other control bytes, and bytes from 128 up, are written raw.
        text += static_cast<char>(c);
    }
  }
  text += ')';
}

void TPDFArray::WriteToString(std::string& text) {
  // The guard marks this array as being written. Entering it again while that is still going on
  // means it contains itself, and writing on would recurse without end.
  TPDFWalkGuard guard(this);
  if (!guard.Entered()) throw EStackOverflow("PDF array contains itself");
  text = "[ ";
  size_t lineMark = 0;
  std::string itemText;
  for (int32_t i = 0; i < Count(); ++i) {
    WriteItem(items_[static_cast<size_t>(i)], itemText);
    text += itemText;
    // Items whose text already ends in a newline, such as dictionaries, get no separating space.
    if (text.empty() || text.back() != '\n') text += ' ';
    // lineMark is the size at the last inserted break, so a break follows the first item that
    // takes the current line past 80 characters; items are never split.
    if (text.size() - lineMark > 80) {
      text += '\n';
      lineMark = text.size();
    }
  }
  text += ']';
}

void TPDFDictionary::WriteToString(std::string& text) {
  TPDFWalkGuard guard(this);
  if (!guard.Entered()) throw EStackOverflow("PDF dictionary contains itself");
  text = "<<\n";
  std::string keyText, valueText;
  for (size_t i = 0; i < entries_.size(); ++i) {
    const TPDFDictionaryEntry entry = entries_[i];
    // A key or value whose writing throws a std::exception is replaced by a comment line, and the
    // remaining entries are still written.
    try {
      keyText.clear();
      // A missing key writes as nothing, so that line starts with the separating space.
      if (entry.Key) entry.Key->WriteToString(keyText);
      WriteItem(entry.Value, valueText);
    } catch (const std::exception&) {
      text += "% bug \n";
      continue;
    }
    text += keyText;
    text += ' ';
    text += valueText;
    // Each entry ends with exactly one newline, whether or not the value text already ends with
    // one.
    if (text.back() != '\n') text += '\n';
  }
  text += ">>\n";
}

void TPDFStream::WriteToString(std::string& text) {
  TPDFWalkGuard guard(this);
  if (!guard.Entered()) throw EStackOverflow("PDF stream contains itself");
  // A stream without a dictionary still gets an empty one, so the stream keyword always follows a
  // dictionary.
  if (dictionary_)
    dictionary_->WriteToString(text);
  else
    text = "<<\n>>\n";
  const std::string_view data = Bytes();
  // 17 is the length of "stream\n" (7) plus "\nendstream" (10).
  text.reserve(text.size() + data.size() + 17);
  text += "stream\n";
  text += data;
  text += "\nendstream";
}

// ---------------------------------------------------------------------------
// Operations on the written form

bool TPDFArray::ContainsText(std::string_view text) {
  std::string itemText;
  for (int32_t i = 0; i < Count(); ++i) {
    TPDFObject* item = items_[static_cast<size_t>(i)];
    if (!item) continue;
    // Items are compared by their written form, so ContainsText("/Type") finds a name Type. Absent
    // slots are skipped and never match "null".
    item->WriteToString(itemText);
    if (itemText == text) return true;
  }
  return false;
}

std::string TPDFDictionary::StringValue(std::string_view key) const {
  TPDFObject* value = FindValue(key, true);
  if (!value) return {};
  // A name gives its bytes without the slash, a string its raw bytes, and an array its written
  // text. A missing key and any other kind both give an empty string, so the two cannot be told
  // apart.
  switch (value->KindTag()) {
    case 'N':
      return static_cast<TPDFName*>(value)->Value();
    case 's':
      return static_cast<TPDFString*>(value)->Value();
    case 'A': {
      std::string text;
      value->WriteToString(text);
      return text;
    }
    default:
      return {};
  }
}

void TPDFDictionary::CopyFrom(TPDFDictionary* source) {
  if (source && source != this) {
    std::vector<TPDFDictionaryEntry> entries;
    bool copied = false;
    // Within one store the entry objects themselves are shared. From another store, the source is
    // written as text and parsed again in this store, so the entries end up as objects of this
    // store.
    if (source->Owner() == Owner()) {
      entries = source->entries_;
      copied = true;
    } else if (Owner()) {
      std::string text;
      source->WriteToString(text);
      TPDFObject* copy = Owner()->ParseText(text);
      // Only a parse that yields a dictionary is used; otherwise the entries stay as they were.
      if (copy->KindTag() == 'D') {
        entries = static_cast<TPDFDictionary*>(copy)->entries_;
        copied = true;
      }
    }
    if (copied) {
      // The store's count of holders follows the entries.
      for (const TPDFDictionaryEntry& entry : entries) {
        Hold(entry.Key);
        Hold(entry.Value);
      }
      // New entries are held before the old ones are released, so an object present in both never
      // drops to no holders in between.
      for (const TPDFDictionaryEntry& entry : entries_) {
        Unhold(entry.Key);
        Unhold(entry.Value);
      }
      entries_ = std::move(entries);
    }
  }
  // Marked changed even when nothing was copied, for example when the source is null or no common
  // store could be used.
  SetChanged(true);
}
