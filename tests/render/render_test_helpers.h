// Helpers of the renderer tests: a one-page PDF read into an object store,
// a backend that records what it is asked to paint, and a renderer that
// records the calls it makes into work that lies elsewhere.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "../document/engine_cost.h"
#include "../graphics/pigmora_test_helpers.h"
#include "CorvanPDFLibraryFontRasterizer.h"
#include "CorvanPDFLibraryPigmora.h"
#include "CorvanPDFLibraryRenderer.h"
#include "CorvanPDFLibraryStructure.h"

namespace rendertest {

// The objects of a small PDF written by pigmoratest::MakePdf (or any file of
// "n 0 obj ... endobj" objects without object streams), held in one store.
class TestDocument {
public:
  explicit TestDocument(const std::string& pdf) {
    size_t at = 0;
    while ((at = pdf.find(" 0 obj\n", at)) != std::string::npos) {
      size_t numberStart = pdf.rfind('\n', at);
      numberStart = numberStart == std::string::npos ? 0 : numberStart + 1;
      const int number = std::stoi(pdf.substr(numberStart, at - numberStart));
      const size_t bodyStart = at + 7;
      const size_t bodyEnd = pdf.find("\nendobj", bodyStart);
      const std::string body = pdf.substr(bodyStart, bodyEnd - bodyStart);
      const size_t stream = body.find("\nstream\n");
      TPDFObject* obj;
      if (stream == std::string::npos) {
        obj = store.ParseText(body);
      } else {
        auto* dict = static_cast<TPDFDictionary*>(store.ParseText(body.substr(0, stream)));
        const size_t dataStart = stream + 8;
        const size_t dataEnd = body.rfind("\nendstream");
        obj = store.NewStreamWithDictionary(body.substr(dataStart, dataEnd - dataStart), dict);
      }
      obj->SetIndirect(number, 0);
      objects[number] = obj;
      at = bodyEnd;
    }
    store.OnLookup = [this](TPDFIndRef*, int32_t number, int32_t, TPDFObject*& obj) { obj = Find(number); };
    // A file written by qpdf --qdf marks its first page.
    const size_t marked = pdf.find("%% Page 1\n");
    if (marked != std::string::npos) {
      const size_t header = pdf.find(" 0 obj\n", marked);
      const size_t numberStart = pdf.rfind('\n', header) + 1;
      pageNumber = std::stoi(pdf.substr(numberStart, header - numberStart));
    }
  }
  TPDFObject* Find(int number) const {
    const auto it = objects.find(number);
    return it == objects.end() ? nullptr : it->second;
  }
  TPDFObject* Resolve(TPDFObject* obj) const {
    if (obj == nullptr || obj->KindTag() != 'I') return obj;
    return Find(static_cast<TPDFIndRef*>(obj)->RefObjectNumber());
  }
  TPDFDictionary* Page() const {
    TPDFObject* page = Find(pageNumber);
    return page != nullptr && page->KindTag() == 'D' ? static_cast<TPDFDictionary*>(page) : nullptr;
  }
  void Attach(TPDFRenderer& renderer) const {
    renderer.OnFindObject = [this](TPDFObject* obj) { return Resolve(obj); };
    renderer.PageDictionary = Page();
  }

  TPDFStructure store;
  std::map<int, TPDFObject*> objects;
  int pageNumber = 3;
};

// One page drawn onto the renderer's own bitmap at 72 dpi (a pixel a
// point), its fonts read with their programs as the document services read
// them. The renderer keeps what it decoded from one drawing to the next.
struct PageRenderer {
  explicit PageRenderer(const std::string& pdf) : doc(pdf) {
    fonts.OnFindObject = [this](TPDFObject* obj) { return doc.Resolve(obj); };
    fonts.LoadFontPrograms = true;
    doc.Attach(renderer);
    renderer.Dpi = 72;
  }
  const TBitmap& Draw() {
    renderer.RenderPage();
    return *renderer.Bitmap;
  }
  TestDocument doc;
  TPDFFontCollection fonts;
  TPDFRenderer renderer{&fonts};
};

// A page drawn, then drawn again by the same renderer: both pictures, and
// the bytes allocated drawing it again (-1 where they cannot be counted).
struct DrawnTwice {
  TBitmap first, again;
  int64_t allocated = -1;
};
inline DrawnTwice DrawTwice(const std::string& pdf) {
  PageRenderer page(pdf);
  DrawnTwice drawn;
  drawn.first = page.Draw();
  drawn.allocated = enginecost::MeasureHeld([&] { drawn.again = page.Draw(); }).allocatedBytes;
  EXPECT_EQ(page.renderer.MessageText, "");
  return drawn;
}

inline std::string Num(double v) {
  std::ostringstream os;
  os << v;
  return os.str();
}

// A backend without output that writes one line per path call, and with
// every paint the colour and line style it holds at that moment.
class RecordingCanvas : public TPDFPigmora {
public:
  void NewPath() override { Log("N"); }
  void MoveTo(double X, double Y) override { Log("M " + Num(X) + " " + Num(Y)); }
  void LineTo(double X, double Y) override { Log("L " + Num(X) + " " + Num(Y)); }
  void CurveTo(double X1, double Y1, double X2, double Y2, double X3, double Y3) override {
    Log("C " + Num(X1) + " " + Num(Y1) + " " + Num(X2) + " " + Num(Y2) + " " + Num(X3) + " " + Num(Y3));
  }
  void QuadCurveTo(double, double, double, double) override { Log("Q"); }
  void ClosePath() override { Log("H"); }
  void Fill() override { Log("FILL " + FillText()); }
  void Stroke() override { Log("STROKE " + StrokeText()); }
  void FillAndStroke() override { Log("FILLSTROKE " + FillText() + " " + StrokeText()); }

  std::string FillText() const {
    return "color=" + std::to_string(FillColor) + " rule=" + std::to_string(FillRule) + " alpha=" + Num(FillAlpha);
  }
  std::string StrokeText() const {
    std::string dash;
    for (float d : DashArray) dash += (dash.empty() ? "" : ",") + Num(d);
    return "color=" + std::to_string(StrokeColor) + " width=" + Num(LineWidth) + " cap=" + std::to_string(LineCap) +
           " join=" + std::to_string(LineJoin) + " miter=" + Num(MiterLimit) + " dash=[" + dash +
           "] offset=" + Num(DashOffset) + " alpha=" + Num(StrokeAlpha);
  }
  void Log(const std::string& line) { Calls.push_back(line); }
  // Every call, one per line.
  std::string Text() const {
    std::string all;
    for (const std::string& c : Calls) all += c + "\n";
    return all;
  }
  std::vector<std::string> Calls;
};

// A renderer that notes the calls into fonts, text, XObjects, shadings and
// marked content, with the state they see.
class RecordingRenderer : public TPDFRenderer {
public:
  RecordingRenderer() : TPDFRenderer(nullptr) {}
  using TPDFRenderer::Run;

  std::vector<std::string> Events;
  // Renders Content (the bytes of a content stream) as a string object with
  // the identity matrix onto Canvas.
  void RunText(const std::string& content, TPDFPigmora& canvas) {
    TPDFString* text = store.NewString(content, false);
    Structure = &store;
    RenderContent(&canvas, text, std::string(), nullptr);
  }
  TPDFStructure store;

protected:
  void SelectFontByRef(TPDFIndRef* Ref) override {
    std::string text;
    Ref->WriteToString(text);
    Events.push_back("font ref " + text + " size " + Num(Run->State.FontSize));
  }
  void SelectFontDictionary(TPDFDictionary*) override {
    Events.push_back("font dict " + Run->State.FontName + " size " + Num(Run->State.FontSize));
  }
  void ShowText(bool ToFunnel) override {
    std::string items;
    for (int32_t i = 0; i < Run->ArrayOperandCount; ++i) items = PopText() + (items.empty() ? "" : "|") + items;
    const TPDFGraphicsState& s = Run->State;
    Events.push_back(std::string(ToFunnel ? "funnel " : "show ") + items + " tm " + Num(s.TextMatrix.E) + "," +
                     Num(s.TextMatrix.F) + " tc " + Num(s.CharSpacing) + " tw " + Num(s.WordSpacing));
  }
  void DrawXObject(const std::string& Name) override {
    Events.push_back("do " + Name + " fill " + Run->State.FillColorSpace + " stroke " + Run->State.StrokeColorSpace);
  }
  void PaintShading(const std::string& Name) override { Events.push_back("sh " + Name); }
  void BeginMarkedContent(const std::string& Tag, const std::string& Properties) override {
    Events.push_back("bmc " + Tag + " " + Properties);
  }
  void EndMarkedContent() override { Events.push_back("emc"); }
  void DrawAnnotations(TAnnotationPass Pass) override {
    Events.push_back(Pass == TAnnotationPass::Highlights         ? "annots highlight"
                     : Pass == TAnnotationPass::AllButHighlights ? "annots other"
                                                                 : "annots");
  }
};

}  // namespace rendertest
