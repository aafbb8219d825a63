// Fuzzes what a page reaches through its objects: forms, images, patterns,
// shadings, optional content and annotations. The input is a list of
// objects separated by "endobj"; object 1 is the page's resources, 2 its
// content, 3 its Annots, and a part holding "stream\n" is a stream. Groups
// 4 to 7 are handed over as alternately on and off. The first byte picks
// the output kind (canvas, EPS, text or printer).
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "CorvanPDFLibraryOCGStateList.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzsupport::KeepDecodingSmall();
  if (size == 0 || size > 20000) return 0;
  const uint8_t kinds[] = {0, 3, 5, 4};
  const uint8_t kind = kinds[data[0] % 4];
  const std::string input(reinterpret_cast<const char*>(data) + 1, size - 1);

  TPDFStructure store;
  std::map<int32_t, TPDFObject*> objects;
  size_t at = 0;
  for (int32_t number = 1; at <= input.size() && number < 64; ++number) {
    size_t end = input.find("endobj", at);
    if (end == std::string::npos) end = input.size();
    const std::string part = input.substr(at, end - at);
    at = end + 6;
    const size_t stream = part.find("stream\n");
    TPDFObject* obj;
    if (stream == std::string::npos) {
      obj = store.ParseText(part);
    } else {
      TPDFObject* dict = store.ParseText(part.substr(0, stream));
      if (dict == nullptr || dict->KindTag() != 'D') dict = store.NewDictionary();
      obj = store.NewStreamWithDictionary(part.substr(stream + 7), static_cast<TPDFDictionary*>(dict));
    }
    if (obj == nullptr) continue;
    obj->SetIndirect(number, 0);
    objects[number] = obj;
  }
  fuzzsupport::ResolveFrom(store, objects);
  TPDFDictionary* page = static_cast<TPDFDictionary*>(
      store.ParseText("<< /Type /Page /MediaBox [0 0 200 200] /Resources 1 0 R /Contents 2 0 R /Annots 3 0 R >>"));

  TOPLOCGStateList states;
  for (int32_t group = 4; group <= 7; ++group)
    states.Items.push_back({store.NewIndRef(group, 0), static_cast<uint8_t>(group % 2)});

  TPDFRenderer renderer(nullptr);
  renderer.OCGStates = &states;
  fuzzsupport::RenderPage(renderer, page, kind);
  return 0;
}
