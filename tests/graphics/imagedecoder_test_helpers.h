// Small image XObjects built in memory for the image decoder tests.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "CorvanPDFLibraryImageDecoder.h"
#include "CorvanPDFLibraryStructure.h"
#include "Graphics.h"
#include "TestSupport.h"

namespace imagetest {

// A store whose references resolve to the objects registered with Put.
class TImageStore {
public:
  TImageStore() {
    store.OnLookup = [this](TPDFIndRef*, int32_t number, int32_t, TPDFObject*& obj) {
      auto it = objects.find(number);
      obj = it == objects.end() ? nullptr : it->second;
    };
  }
  // An image stream from its dictionary text and data.
  TPDFStream* Stream(const std::string& dictText, const std::string& data) {
    auto* dict = dynamic_cast<TPDFDictionary*>(store.ParseText(dictText));
    return static_cast<TPDFStream*>(store.AddObject(TPDFStream::CreateWithData(&store, dict, data)));
  }
  // Makes obj the indirect object number.
  TPDFObject* Put(int32_t number, TPDFObject* obj) {
    obj->SetIndirect(number, 0);
    objects[number] = obj;
    return obj;
  }
  TPDFStructure store;
  std::map<int32_t, TPDFObject*> objects;
};

// Pixel (x, y) of a 24-bit bitmap as 0xRRGGBB.
inline uint32_t RGBAt(const TBitmap& bitmap, int32_t x, int32_t y) {
  TRGBQuad q = bitmap.Pixel(x, y);
  return (uint32_t{q.rgbRed} << 16) | (uint32_t{q.rgbGreen} << 8) | q.rgbBlue;
}

// The dictionary text of `qpdf --show-object` output (after its stream
// notice, when there is one).
inline std::string ObjectText(const std::string& shown) {
  const size_t start = shown.rfind("Dictionary:\n");
  return start == std::string::npos ? shown : shown.substr(start + 12);
}

// qpdf's exit codes for success, with or without warnings.
inline bool QpdfOk(const testsupport::OracleResult& r) { return r.exitCode == 0 || r.exitCode == 3; }

// Resolves the store's references by asking qpdf for each object of pdf,
// streams with their raw data.
inline void LookUpThroughQpdf(TPDFStructure& store, const std::string& pdf) {
  store.OnLookup = [&store, pdf](TPDFIndRef*, int32_t number, int32_t, TPDFObject*& obj) {
    const std::string arg = "--show-object=" + std::to_string(number);
    auto shown = testsupport::RunOracle({"qpdf", arg, pdf});
    obj = nullptr;
    if (!QpdfOk(shown)) return;
    TPDFObject* parsed = store.ParseText(ObjectText(shown.out));
    if (shown.out.rfind("Object is stream", 0) == 0) {
      auto data = testsupport::RunOracle({"qpdf", arg, "--raw-stream-data", pdf});
      if (auto* d = dynamic_cast<TPDFDictionary*>(parsed))
        parsed = store.AddObject(TPDFStream::CreateWithData(&store, d, data.out));
    }
    obj = parsed;
  };
}

}  // namespace imagetest
