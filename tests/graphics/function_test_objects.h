// Builds PDF objects for the function, colour, soft-mask and pattern tests
// from a small subset of PDF syntax: numbers, names, booleans, literal
// strings without escapes, hex strings, arrays, dictionaries and "n g R".
#pragma once

#include <cctype>
#include <cstdlib>
#include <string>

#include "CorvanPDFLibraryStructure.h"

namespace testobjects {

class Builder {
public:
  // Every object is created through store_, so the store must outlive the builder.
  explicit Builder(TPDFStructure& store) : store_(store) {}

  // Parse restarts at the beginning of the text and reads one value; anything after that value is
  // ignored, and empty or all-space text gives a null object.
  TPDFObject* Parse(const std::string& text) {
    text_ = text;
    pos_ = 0;
    return Value();
  }
  // The cast does not check the parsed kind, so the text must begin with "<<".
  TPDFDictionary* Dict(const std::string& text) { return static_cast<TPDFDictionary*>(Parse(text)); }
  TPDFArray* Array(const std::string& text) { return static_cast<TPDFArray*>(Parse(text)); }
  TPDFStream* Stream(const std::string& dict, const std::string& data) {
    return store_.NewStreamWithDictionary(data, Dict(dict));
  }

private:
  void Skip() {
    while (pos_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[pos_]))) ++pos_;
  }
  // Whitespace and these characters end a word, so "]" or ">>" right after a number closes the
  // array or dictionary.
  bool Delimiter(char c) const { return std::isspace(static_cast<unsigned char>(c)) || std::string("()<>[]{}/%").find(c) != std::string::npos; }
  std::string Word() {
    const size_t start = pos_;
    while (pos_ < text_.size() && !Delimiter(text_[pos_])) ++pos_;
    return text_.substr(start, pos_ - start);
  }
  TPDFObject* Value() {
    Skip();
    if (pos_ >= text_.size()) return store_.NewNull();
    const char c = text_[pos_];
    // "<<" is tested before a single "<" so a dictionary is not read as a hex string.
    if (text_.compare(pos_, 2, "<<") == 0) {
      pos_ += 2;
      TPDFDictionary* d = store_.NewDictionary();
      for (;;) {
        Skip();
        if (pos_ >= text_.size()) return d;
        if (text_.compare(pos_, 2, ">>") == 0) {
          pos_ += 2;
          return d;
        }
        // The character here is taken to be the "/" and is skipped without checking.
        ++pos_;  // the key's "/"
        const std::string key = Word();
        d->SetValue(key, Value());
      }
    }
    if (c == '<') {
      ++pos_;
      std::string bytes, digits;
      // Characters that are not hex digits are dropped.
      while (pos_ < text_.size() && text_[pos_] != '>') {
        if (std::isxdigit(static_cast<unsigned char>(text_[pos_]))) digits += text_[pos_];
        ++pos_;
      }
      ++pos_;
      // An odd digit count gets a trailing 0, so "<ABC>" gives the bytes 0xAB and 0xC0.
      if (digits.size() % 2) digits += '0';
      for (size_t i = 0; i < digits.size(); i += 2)
        bytes += static_cast<char>(std::strtol(digits.substr(i, 2).c_str(), nullptr, 16));
      return store_.NewString(bytes, true);
    }
    if (c == '(') {
      // The string ends at the first ")", with no nesting.
      const size_t end = text_.find(')', pos_);
      std::string bytes = text_.substr(pos_ + 1, end - pos_ - 1);
      pos_ = end + 1;
      return store_.NewString(bytes, false);
    }
    if (c == '[') {
      ++pos_;
      TPDFArray* a = store_.NewArray();
      for (;;) {
        Skip();
        if (pos_ >= text_.size()) return a;
        if (text_[pos_] == ']') {
          ++pos_;
          return a;
        }
        a->Add(Value());
      }
    }
    if (c == '/') {
      ++pos_;
      return store_.NewName(Word());
    }
    const std::string w = Word();
    if (w == "true" || w == "false") return store_.NewBoolean(w == "true");
    if (w == "null" || w.empty()) {
      // An empty word means a character that starts no value, such as a stray ")"; stepping over
      // it keeps the loops moving.
      if (w.empty()) ++pos_;
      return store_.NewNull();
    }
    // "n g R"
    const size_t save = pos_;
    // For "4 0 R" this gives a reference to 4 0; for "4 0" the cursor returns to just after the
    // "4" and 4 becomes a number, leaving "0" for the next read.
    Skip();
    const std::string g = Word();
    Skip();
    if (!g.empty() && pos_ < text_.size() && text_[pos_] == 'R' && (pos_ + 1 == text_.size() || Delimiter(text_[pos_ + 1]))) {
      ++pos_;
      return store_.NewIndRef(std::atoi(w.c_str()), std::atoi(g.c_str()));
    }
    pos_ = save;
    return store_.NewNumeric(std::strtod(w.c_str(), nullptr));
  }

  TPDFStructure& store_;
  std::string text_;
  size_t pos_ = 0;
};

}  // namespace testobjects
