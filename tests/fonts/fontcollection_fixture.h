// A small object store for font tests: objects parsed from PDF text under
// object numbers, references resolving through the store's lookup event.
#pragma once

#include <map>
#include <string>

#include "CorvanPDFLibraryStructure.h"

class FontObjects {
public:
  FontObjects() {
    store.OnLookup = [this](TPDFIndRef*, int32_t num, int32_t, TPDFObject*& obj) {
      const auto it = objects.find(num);
      obj = it == objects.end() ? nullptr : it->second;
    };
  }
  // Parses text as object num.
  TPDFObject* Add(int32_t num, const std::string& text) { return objects[num] = store.ParseText(text); }
  // A stream of data (stored as is) whose dictionary is parsed from text.
  TPDFStream* AddStream(int32_t num, const std::string& dictText, const std::string& data) {
    TPDFStream* stream = store.NewStreamWithDictionary(data, static_cast<TPDFDictionary*>(store.ParseText(dictText)));
    objects[num] = stream;
    return stream;
  }
  TPDFIndRef* Ref(int32_t num) { return store.NewIndRef(num, 0); }

  TPDFStructure store;
  std::map<int32_t, TPDFObject*> objects;
};
