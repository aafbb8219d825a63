// Annotation appearances, drawn in the order of the page's list over the
// page content (highlights under it where the output cannot blend them):
// appearance streams fitted into their rectangles, borders of Link
// annotations and the standard pictures of Stamp annotations.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>
#include <vector>

#include "CorvanPDFLibraryColorManagement.h"
#include "CorvanPDFLibraryExtra.h"
#include "CorvanPDFLibraryFontRasterizer.h"
#include "CorvanPDFLibraryPigmora.h"
#include "CorvanPDFLibraryRenderDevice.h"
#include "CorvanPDFLibraryRenderer.h"
#include "CorvanPDFLibraryStampAnnots.h"
#include "CorvanPDFLibraryStructure.h"
#include "CorvanPDFLibraryText.h"
#include "Rtl.h"

namespace {

// Field flags of text fields: a multi-line field, a password field and a
// field of evenly spaced character cells.
constexpr int32_t kFieldMultiline = 1 << 12;
constexpr int32_t kFieldPassword = 1 << 13;
constexpr int32_t kFieldComb = 1 << 24;
// Fields inherit from at most this many ancestors.
constexpr int32_t kMaxFieldAncestors = 32;
// A field's value is drawn this far inside its border.
constexpr double kFieldPadding = 2;

// Units of the standard stamp pictures: they fill 120 x 32 of them.
constexpr double kStampWidth = 120.0;
constexpr double kStampHeight = 32.0;

bool IsNumber(TPDFObject* Obj) { return Obj != nullptr && Obj->KindTag() == 'n'; }
double NumberOf(TPDFObject* Obj) { return static_cast<TPDFNumeric*>(Obj)->Value(); }

std::string NameOf(TPDFObject* Obj) {
  return Obj != nullptr && Obj->KindTag() == 'N' ? static_cast<TPDFName*>(Obj)->Value() : std::string();
}

// A text field's value as the bytes of a simple font (below).
std::string FieldValueBytes(TPDFString* value);

}  // namespace

bool TPDFRenderer::HighlightsBlendOverContent() {
  TPDFRenderDevice& device = Device();
  return device.Composites() && device.LayersEnabled();
}

void TPDFRenderer::DrawAnnotations(TAnnotationPass Pass) {
  // Only the page's own run draws them: glyph procedures are dictionaries
  // too, but run inside the page.
  if (NestingDepth > 1 || PageDictionary == nullptr) return;
  TPDFObject* annots = ResolveObject(PageDictionary->FindValue("Annots", false));
  if (annots == nullptr || annots->KindTag() != 'A') return;
  auto* list = static_cast<TPDFArray*>(annots);
  for (int32_t i = 0; i < list->Count(); ++i) {
    TPDFObject* item = list->ItemAt(i);
    if (item == nullptr) continue;
    // Annotations are written as references, but one written out in the
    // array is drawn all the same.
    TPDFObject* target = item->KindTag() == 'I' ? ReadAnnotation(item) : item;
    if (target == nullptr || target->KindTag() != 'D') continue;
    auto* annotation = static_cast<TPDFDictionary*>(target);
    const int32_t flags = annotation->IntegerValue("F", 0);
    const bool highlight = NameOf(ResolveObject(annotation->FindValue("Subtype", false))) == "Highlight";
    const bool field = annotation->FindValue("FT", false) != nullptr;
    // DrawFormFields draws annotations with FT, DrawAnnotations the others.
    if (!((field && Settings.DrawFormFields) || (!field && Settings.DrawAnnotations))) continue;
    if (Settings.FormFieldsOnly && !field) continue;
    if (Pass == TAnnotationPass::Highlights && !highlight) continue;
    if (Pass == TAnnotationPass::AllButHighlights && highlight) continue;
    if (!Device().ShowsAnnotation(flags)) continue;
    if (!XObjectVisible(annotation->FindValue("OC", false), true)) continue;
    Matrix = BaseMatrix;
    DrawAnnotation(annotation);
    Matrix = BaseMatrix;
  }
}

TPDFObject* TPDFRenderer::ReadAnnotation(TPDFObject* Ref) {
  if (!OnReadUncached) return ResolveObject(Ref);
  const int32_t number = static_cast<TPDFIndRef*>(Ref)->RefObjectNumber();
  if (auto found = uncachedObjects_.find(number); found != uncachedObjects_.end()) return found->second;
  if (!uncachedStore_) uncachedStore_ = std::make_unique<TPDFStructure>();
  TPDFObject* obj = OnReadUncached(Ref, *uncachedStore_);
  if (obj == nullptr) obj = ResolveObject(Ref);
  uncachedObjects_.emplace(number, obj);
  return obj;
}

void TPDFRenderer::DrawAnnotation(TPDFDictionary* Annotation) {
  TPDFObject* rectObj = ResolveObject(Annotation->FindValue("Rect", false));
  if (rectObj == nullptr || rectObj->KindTag() != 'A') return;
  auto* rectArray = static_cast<TPDFArray*>(rectObj);
  if (rectArray->Count() != 4) return;
  double R[4];
  for (int32_t i = 0; i < 4; ++i) {
    TPDFObject* item = ResolveObject(rectArray->ItemAt(i));
    if (!IsNumber(item)) return;
    R[i] = NumberOf(item);
  }
  TPDFRenderRun& r = *Run;

  // A form that asks for its appearances to be made afresh shows a text
  // field's value, whatever its stored appearance holds (often nothing).
  const std::string kind = NameOf(ResolveObject(Annotation->FindValue("Subtype", false)));
  const bool widget = kind == "Widget";
  const bool needsAppearances = widget && FormNeedsAppearances();
  if (widget && needsAppearances) {
    const std::string fieldType = NameOf(InheritedFieldValue(Annotation, "FT", nullptr));
    TPDFObject* value = InheritedFieldValue(Annotation, "V", nullptr);
    if (fieldType == "Tx" && value != nullptr && value->KindTag() == 's' &&
        !FieldValueBytes(static_cast<TPDFString*>(value)).empty()) {
      DrawFieldValue(Annotation, R);
      return;
    }
  }

  TPDFObject* ap = ResolveObject(Annotation->FindValue("AP", false));
  if (ap != nullptr && ap->KindTag() == 'D') {
    if (DrawAppearanceStream(Annotation, ap, R)) return;
    // A field whose appearance cannot be drawn is drawn from its value, as
    // a viewer makes it; other annotations show nothing.
    if (widget) DrawWidgetFromValue(Annotation, R, needsAppearances);
    return;
  }

  const std::string& subtype = kind;
  if (subtype == "Widget") {
    DrawWidgetFromValue(Annotation, R, needsAppearances);
  } else if (subtype == "Link") {
    DrawLinkBorder(Annotation, R);
  } else if (subtype == "Stamp" && Structure != nullptr) {
    std::string name = NameOf(ResolveObject(Annotation->FindValue("Name", false)));
    if (name.empty()) name = "Draft";
    // The picture is fitted into the ordered rectangle, at its lower left
    // corner and centred along the side it does not fill.
    const double left = std::min(R[0], R[2]), right = std::max(R[0], R[2]);
    const double bottom = std::min(R[1], R[3]), top = std::max(R[1], R[3]);
    const double m = std::min((right - left) / kStampWidth, (top - bottom) / kStampHeight);
    if (!(m > 0) || !std::isfinite(m)) return;
    const double x = left + ((right - left) - kStampWidth * m) / 2;
    const double y = bottom + ((top - bottom) - kStampHeight * m) / 2;
    const TPDFMatrix place = MakeMatrix(m, 0, 0, m, x, y);
    PushGraphicsState();
    Device().Transform(place);
    std::string content;
    GetStampAppearance(name, content);
    TPDFStructure* store = Structure;
    TPDFString* text = store->NewString(std::move(content), false);
    InheritState = false;
    RenderContent(r.Canvas, text, std::string(), nullptr);
    Structure = store;
    store->FreeObject(text);
    PopGraphicsState(true);
  }
}

bool TPDFRenderer::DrawAppearanceStream(TPDFDictionary* Annotation, TPDFObject* AP, const double (&R)[4]) {
  TPDFRenderRun& r = *Run;
  TPDFObject* nEntry = static_cast<TPDFDictionary*>(AP)->FindValue("N", false);
  TPDFObject* n = ResolveObject(nEntry);
  TPDFObject* appearance = nullptr;
  TPDFObject* reference = nullptr;
  if (n != nullptr && n->KindTag() == 'D') {
    TPDFObject* as = Annotation->FindValue("AS", false);
    if (as != nullptr && as->KindTag() == 'I') {
      reference = as;
      appearance = ResolveObject(as);
    } else if (as != nullptr && as->KindTag() == 'N') {
      TPDFObject* state = static_cast<TPDFDictionary*>(n)->FindValue(static_cast<TPDFName*>(as)->Value(), false);
      if (state != nullptr && state->KindTag() == 'I') {
        reference = state;
        appearance = ResolveObject(state);
      }
    }
  } else if (n != nullptr && n->KindTag() == 'S' && nEntry->KindTag() == 'I') {
    reference = nEntry;
    appearance = n;
  }
  if (appearance == nullptr || appearance->KindTag() != 'S') return false;
  TPDFDictionary* dict = static_cast<TPDFStream*>(appearance)->Dictionary();
  if (dict == nullptr) return false;
  TPDFObject* bboxObj = ResolveObject(dict->FindValue("BBox", false));
  if (bboxObj == nullptr || bboxObj->KindTag() != 'A' || static_cast<TPDFArray*>(bboxObj)->Count() != 4) return false;
  double box[4];
  for (int32_t i = 0; i < 4; ++i) {
    TPDFObject* item = ResolveObject(static_cast<TPDFArray*>(bboxObj)->ItemAt(i));
    if (!IsNumber(item)) return false;
    box[i] = NumberOf(item);
  }
  TPDFMatrix formMatrix = MakeMatrix(1, 0, 0, 1, 0, 0);
  TPDFObject* matrixObj = ResolveObject(dict->FindValue("Matrix", false));
  if (matrixObj != nullptr && matrixObj->KindTag() == 'A' && static_cast<TPDFArray*>(matrixObj)->Count() >= 6 &&
      static_cast<TPDFArray*>(matrixObj)->IsAllNumeric()) {
    auto* m = static_cast<TPDFArray*>(matrixObj);
    formMatrix = MakeMatrix(NumberOf(m->ItemAt(0)), NumberOf(m->ItemAt(1)), NumberOf(m->ItemAt(2)),
                            NumberOf(m->ItemAt(3)), NumberOf(m->ItemAt(4)), NumberOf(m->ItemAt(5)));
  }
  const double left = std::min(R[0], R[2]), right = std::max(R[0], R[2]);
  const double bottom = std::min(R[1], R[3]), top = std::max(R[1], R[3]);
  const TPDFPoint c0 = TransformPointBy(MakePoint(box[0], box[1]), formMatrix);
  const TPDFPoint c1 = TransformPointBy(MakePoint(box[2], box[3]), formMatrix);
  const double bx0 = std::min(c0.X, c1.X), bx1 = std::max(c0.X, c1.X);
  const double by0 = std::min(c0.Y, c1.Y), by1 = std::max(c0.Y, c1.Y);
  // An appearance box of no area shows nothing in any rectangle (and
  // nothing is drawn in its place).
  if (!(bx1 - bx0 > 0) || !(by1 - by0 > 0)) return true;
  const double sx = (right - left) / (bx1 - bx0), sy = (top - bottom) / (by1 - by0);
  TPDFMatrix fit;
  MatrixMultiply(fit, formMatrix, MakeMatrix(sx, 0, 0, sy, left - bx0 * sx, bottom - by0 * sy));

  PushGraphicsState();
  ClipToRectangle(left, bottom, right, top);
  const TPDFMatrix saved = Matrix;
  Device().Transform(fit);
  InheritedResources = r.Resources;
  InheritState = false;
  InAnnotation = true;
  RenderContent(r.Canvas, appearance, std::string(), reference);
  InAnnotation = false;
  Matrix = saved;
  PopGraphicsState(true);
  return true;
}

void TPDFRenderer::DrawLinkBorder(TPDFDictionary* Annotation, const double (&R)[4]) {
  TPDFRenderRun& r = *Run;
  TPDFGraphicsState& s = r.State;
  PushGraphicsState();
  BeginPathIfNeeded();
  double width = 1;
  TPDFRGBValues rgb{0, 0, 0};
  bool setColor = true;
  TPDFObject* c = ResolveObject(Annotation->FindValue("C", false));
  if (c != nullptr && c->KindTag() == 'A') {
    auto* a = static_cast<TPDFArray*>(c);
    auto item = [&](int32_t i) {
      TPDFObject* v = ResolveObject(a->ItemAt(i));
      return IsNumber(v) ? NumberOf(v) : 0.0;
    };
    if (a->Count() == 1) {
      rgb = TPDFRGBValues{item(0), item(0), item(0)};
    } else if (a->Count() == 3) {
      rgb = TPDFRGBValues{item(0), item(1), item(2)};
    } else if (a->Count() == 4) {
      ColorManager->CMYKToRGB(TPDFCMYKValues{item(0), item(1), item(2), item(3)}, rgb);
    } else {
      setColor = false;
      if (a->Count() == 0) width = 0;
    }
  }
  if (setColor) {
    s.StrokeColor = ColorManager->RGBToColor(rgb);
    s.StrokeColorText.clear();
    AppendNumber(s.StrokeColorText, rgb.R);
    AppendNumber(s.StrokeColorText, rgb.G);
    AppendNumber(s.StrokeColorText, rgb.B);
    s.StrokeColorText += "setrgbcolor";
  }
  std::vector<double> dash;
  auto readDash = [&](TPDFObject* obj) {
    if (obj == nullptr || obj->KindTag() != 'A') return;
    auto* a = static_cast<TPDFArray*>(obj);
    for (int32_t i = 0; i < a->Count(); ++i) {
      TPDFObject* v = ResolveObject(a->ItemAt(i));
      dash.push_back(IsNumber(v) ? NumberOf(v) : 0.0);
    }
  };
  TPDFObject* bs = ResolveObject(Annotation->FindValue("BS", false));
  if (bs != nullptr && bs->KindTag() == 'D') {
    auto* style = static_cast<TPDFDictionary*>(bs);
    TPDFObject* w = ResolveObject(style->FindValue("W", false));
    if (IsNumber(w)) width = NumberOf(w);
    readDash(ResolveObject(style->FindValue("D", false)));
  } else {
    TPDFObject* border = ResolveObject(Annotation->FindValue("Border", false));
    if (border != nullptr && border->KindTag() == 'A') {
      auto* a = static_cast<TPDFArray*>(border);
      if (a->Count() > 2) {
        TPDFObject* w = ResolveObject(a->ItemAt(2));
        if (IsNumber(w)) width = NumberOf(w);
      }
      if (a->Count() > 3) {
        TPDFObject* d = ResolveObject(a->ItemAt(3));
        if (d != nullptr && d->KindTag() == 'A')
          readDash(d);
        else
          width = 0;
      }
    }
  }

  Device().DrawLinkBorder(R, width, dash);
  r.PathOpen = false;
  PopGraphicsState(true);
}

namespace {

// The font, size and colour of a field's default appearance (DA).
struct TFieldAppearance {
  std::string FontName;  // with its "/"
  double FontSize = 0;   // -1 when it cannot be read
  std::string Colour;    // the colour operator and its operands, or empty
};

TFieldAppearance ReadDefaultAppearance(const std::string& appearance) {
  std::vector<std::string> tokens;
  for (size_t i = 0; i < appearance.size();) {
    while (i < appearance.size() && std::isspace(static_cast<unsigned char>(appearance[i]))) ++i;
    const size_t start = i;
    while (i < appearance.size() && !std::isspace(static_cast<unsigned char>(appearance[i]))) ++i;
    if (i > start) tokens.push_back(appearance.substr(start, i - start));
  }
  TFieldAppearance result;
  for (size_t i = 0; i < tokens.size(); ++i) {
    const std::string& op = tokens[i];
    if (op == "Tf" && i >= 2 && tokens[i - 2].size() > 1 && tokens[i - 2][0] == '/') {
      result.FontName = tokens[i - 2];
      try {
        result.FontSize = std::fabs(DecimalTextToFloat(tokens[i - 1]));
      } catch (const std::exception&) {
        result.FontSize = -1;
      }
    }
    const size_t operands = op == "g" ? 1 : op == "rg" ? 3 : op == "k" ? 4 : 0;
    if (operands == 0 || i < operands) continue;
    result.Colour.clear();
    for (size_t k = i - operands; k <= i; ++k) result.Colour += tokens[k] + ' ';
  }
  return result;
}

// A field's frame from its appearance characteristics: background and
// border colours as content operators, and the border's width.
struct TFieldFrame {
  std::string Background, Border;
  double BorderWidth = 0;
};

// The first line of a field's text value in the font's single bytes:
// Latin-1 as far as it reaches.
std::string FieldValueBytes(TPDFString* value) {
  std::string bytes;
  for (const char16_t c : PDFTextStringToWide(value->Value())) {
    if (c == u'\r' || c == u'\n') break;
    bytes += c < 256 ? static_cast<char>(c) : '?';
  }
  return bytes;
}

// A field's frame: its background and its border inside the rectangle
// of w x h.
std::string FrameContent(const TFieldFrame& frame, double w, double h) {
  std::string content;
  if (!frame.Background.empty()) {
    content += frame.Background + "0 0 ";
    TPDFRenderer::AppendNumber(content, w);
    TPDFRenderer::AppendNumber(content, h);
    content += "re f ";
  }
  if (!frame.Border.empty() && frame.BorderWidth > 0) {
    const double bw = frame.BorderWidth;
    content += frame.Border;
    TPDFRenderer::AppendNumber(content, bw);
    content += "w ";
    TPDFRenderer::AppendNumber(content, bw / 2);
    TPDFRenderer::AppendNumber(content, bw / 2);
    TPDFRenderer::AppendNumber(content, w - bw);
    TPDFRenderer::AppendNumber(content, h - bw);
    content += "re S ";
  }
  return content;
}

// The content that draws a field's frame and its value at (x, y) in a field
// of w x h.
std::string FieldValueContent(const TFieldFrame& frame, const TFieldAppearance& da, const std::string& bytes,
                              double w, double h, double x, double y) {
  std::string content = FrameContent(frame, w, h);
  content += "BT " + (da.Colour.empty() ? std::string("0 g ") : da.Colour) + da.FontName + ' ';
  TPDFRenderer::AppendNumber(content, da.FontSize);
  content += "Tf ";
  TPDFRenderer::AppendNumber(content, x);
  TPDFRenderer::AppendNumber(content, y);
  content += "Td <";
  static const char* kDigits = "0123456789ABCDEF";
  for (const char c : bytes) {
    content += kDigits[static_cast<uint8_t>(c) >> 4];
    content += kDigits[static_cast<uint8_t>(c) & 15];
  }
  content += "> Tj ET";
  return content;
}

}  // namespace

TPDFObject* TPDFRenderer::InheritedFieldValue(TPDFDictionary* Field, std::string_view Key, TPDFDictionary* Form) {
  // A value of the field or of the nearest ancestor that has one, then of
  // the form.
  for (int32_t depth = 0; Field != nullptr && depth <= kMaxFieldAncestors; ++depth) {
    if (TPDFObject* value = ResolveObject(Field->FindValue(Key, false))) return value;
    TPDFObject* parent = ResolveObject(Field->FindValue("Parent", false));
    Field = parent != nullptr && parent->KindTag() == 'D' ? static_cast<TPDFDictionary*>(parent) : nullptr;
  }
  return Form != nullptr ? ResolveObject(Form->FindValue(Key, false)) : nullptr;
}

std::string TPDFRenderer::ColourOperator(TPDFObject* Obj, bool Stroke) {
  if (Obj == nullptr || Obj->KindTag() != 'A') return std::string();
  auto* a = static_cast<TPDFArray*>(Obj);
  const int32_t n = a->Count();
  if (n != 1 && n != 3 && n != 4) return std::string();
  std::string text;
  for (int32_t i = 0; i < n; ++i) {
    TPDFObject* v = ResolveObject(a->ItemAt(i));
    AppendNumber(text, IsNumber(v) ? NumberOf(v) : 0.0);
  }
  static const char* kFill[] = {"", "g", "", "rg", "k"};
  static const char* kStroke[] = {"", "G", "", "RG", "K"};
  return text + (Stroke ? kStroke[n] : kFill[n]) + ' ';
}

void TPDFRenderer::DrawFieldValue(TPDFDictionary* Annotation, const double (&R)[4]) {
  TPDFDictionary* form = OnFormDictionary ? OnFormDictionary() : nullptr;
  if (NameOf(InheritedFieldValue(Annotation, "FT", nullptr)) != "Tx") return;
  TPDFObject* flagsObj = InheritedFieldValue(Annotation, "Ff", nullptr);
  const int32_t flags = IsNumber(flagsObj) ? static_cast<TPDFNumeric*>(flagsObj)->AsInteger() : 0;
  if ((flags & (kFieldMultiline | kFieldPassword | kFieldComb)) != 0) return;
  TPDFObject* valueObj = InheritedFieldValue(Annotation, "V", nullptr);
  TPDFObject* appearanceObj = InheritedFieldValue(Annotation, "DA", form);
  if (valueObj == nullptr || valueObj->KindTag() != 's' || appearanceObj == nullptr ||
      appearanceObj->KindTag() != 's')
    return;
  const std::string bytes = FieldValueBytes(static_cast<TPDFString*>(valueObj));
  if (bytes.empty()) return;
  TFieldAppearance da = ReadDefaultAppearance(static_cast<TPDFString*>(appearanceObj)->Value());
  // The font comes from the form's default resources.
  TPDFObject* resources = form != nullptr ? ResolveObject(form->FindValue("DR", false)) : nullptr;
  if (resources == nullptr || resources->KindTag() != 'D' || da.FontName.empty() || !std::isfinite(da.FontSize) ||
      da.FontSize < 0)
    return;
  TPDFObject* fonts = ResolveObject(static_cast<TPDFDictionary*>(resources)->FindValue("Font", false));
  TPDFObject* font = fonts != nullptr && fonts->KindTag() == 'D'
                         ? static_cast<TPDFDictionary*>(fonts)->FindValue(std::string_view(da.FontName).substr(1), false)
                         : nullptr;
  if (font == nullptr || FontCollection == nullptr) return;
  if (font->KindTag() == 'I')
    SelectFontByRef(static_cast<TPDFIndRef*>(font));
  else if (ResolveObject(font) != nullptr && ResolveObject(font)->KindTag() == 'D')
    SelectFontDictionary(static_cast<TPDFDictionary*>(ResolveObject(font)));
  const TPDFFontCollectionData* data = FontCollection->CurrentFont;
  if (data == nullptr || data->Composite) return;
  double width = 0;  // of the value at size 1
  for (const char c : bytes) width += data->CodeWidths[static_cast<uint8_t>(c)] / 1000;

  const double left = std::min(R[0], R[2]), right = std::max(R[0], R[2]);
  const double bottom = std::min(R[1], R[3]), top = std::max(R[1], R[3]);
  // A field turned by its appearance characteristics (R, a multiple of 90
  // degrees) lays its value out along its turned sides.
  TPDFObject* mk = ResolveObject(Annotation->FindValue("MK", false));
  auto* characteristics = mk != nullptr && mk->KindTag() == 'D' ? static_cast<TPDFDictionary*>(mk) : nullptr;
  TPDFObject* turn = characteristics != nullptr ? ResolveObject(characteristics->FindValue("R", false)) : nullptr;
  const int32_t quarter = IsNumber(turn) ? ((static_cast<TPDFNumeric*>(turn)->AsInteger() / 90) % 4 + 4) % 4 : 0;
  const double w = quarter % 2 == 0 ? right - left : top - bottom;
  const double h = quarter % 2 == 0 ? top - bottom : right - left;
  if (!(w > 0) || !(h > 0)) return;
  const TPDFMatrix turns[4] = {MakeMatrix(1, 0, 0, 1, left, bottom), MakeMatrix(0, 1, -1, 0, right, bottom),
                               MakeMatrix(-1, 0, 0, -1, right, top), MakeMatrix(0, -1, 1, 0, left, top)};
  // Background and border from the appearance characteristics.
  TFieldFrame frame;
  if (characteristics != nullptr) {
    frame.Background = ColourOperator(ResolveObject(characteristics->FindValue("BG", false)), false);
    frame.Border = ColourOperator(ResolveObject(characteristics->FindValue("BC", false)), true);
  }
  if (!frame.Border.empty()) {
    frame.BorderWidth = 1;
    TPDFObject* bs = ResolveObject(Annotation->FindValue("BS", false));
    TPDFObject* bw = bs != nullptr && bs->KindTag() == 'D'
                         ? ResolveObject(static_cast<TPDFDictionary*>(bs)->FindValue("W", false))
                         : nullptr;
    if (IsNumber(bw)) frame.BorderWidth = std::clamp(NumberOf(bw), 0.0, std::min(w, h) / 2);
  }
  const double borderWidth = frame.BorderWidth;
  // A size of 0 fits the value into the field.
  if (da.FontSize == 0) {
    da.FontSize = h - 2 * borderWidth;
    if (width > 0) da.FontSize = std::min(da.FontSize, (w - 2 * kFieldPadding - 2 * borderWidth) / width);
    da.FontSize = std::floor(da.FontSize);
    if (!(da.FontSize > 0)) return;
  }
  TPDFObject* quadding = InheritedFieldValue(Annotation, "Q", form);
  const int32_t align = IsNumber(quadding) ? static_cast<TPDFNumeric*>(quadding)->AsInteger() : 0;
  const double textWidth = width * da.FontSize;
  const double x = align == 1   ? (w - textWidth) / 2
                   : align == 2 ? w - borderWidth - kFieldPadding - textWidth
                                : borderWidth + kFieldPadding;
  const double y = 0.5 * h - 0.4 * da.FontSize;
  if (!std::isfinite(x) || !std::isfinite(y)) return;
  const std::string content = FieldValueContent(frame, da, bytes, w, h, x, y);

  PushGraphicsState();
  ClipToRectangle(left, bottom, right, top);
  const TPDFMatrix saved = Matrix;
  const TPDFMatrix place = turns[quarter];
  Device().Transform(place);
  InheritedResources = static_cast<TPDFDictionary*>(resources);
  InheritState = false;
  InAnnotation = true;
  // The widget stands for the content's owner: it holds no resources of
  // its own, so the form's serve. Its value reaches the text output as it
  // reaches the page.
  RenderContent(Run->Canvas, Annotation, content, nullptr);
  InAnnotation = false;
  Matrix = saved;
  PopGraphicsState(true);
}

namespace {

// Field flags of buttons: a radio button and a push button; of choice
// fields: a combo box.
constexpr int32_t kFieldRadio = 1 << 15;
constexpr int32_t kFieldPushButton = 1 << 16;
constexpr int32_t kFieldCombo = 1 << 17;
// A list box draws at most this many of its options, and of each (and of
// a combo box's value) at most this many bytes: more would not fit a line.
constexpr int32_t kMaxListLines = 500;
constexpr size_t kMaxLineBytes = 512;
// Values longer than this name no option (and are not compared).
constexpr size_t kMaxValueBytes = 4096;
// The height of a list box's line, in font sizes.
constexpr double kListLineHeight = 1.15;
// The background of a list box's selected options.
constexpr const char* kSelectedBackground = "0.6 0.75 0.85 rg ";

// A font dictionary's base font is the ZapfDingbats font (or a name it goes
// by, with or without a subset tag).
bool IsDingbatsFont(TPDFObject* Font) {
  if (Font == nullptr || Font->KindTag() != 'D') return false;
  TPDFObject* base = static_cast<TPDFDictionary*>(Font)->FindValue("BaseFont", false);
  const std::string name = NameOf(base);
  return name.find("Dingbats") != std::string::npos;
}

// The bytes of s as a hexadecimal string operand.
std::string HexOperand(const std::string& bytes) {
  static const char* kDigits = "0123456789ABCDEF";
  std::string hex = "<";
  for (const char c : bytes) {
    hex += kDigits[static_cast<uint8_t>(c) >> 4];
    hex += kDigits[static_cast<uint8_t>(c) & 15];
  }
  return hex + ">";
}

}  // namespace

bool TPDFRenderer::FormNeedsAppearances() {
  TPDFDictionary* form = OnFormDictionary ? OnFormDictionary() : nullptr;
  TPDFObject* need = form != nullptr ? ResolveObject(form->FindValue("NeedAppearances", false)) : nullptr;
  return need != nullptr && need->KindTag() == 'B' && static_cast<TPDFBoolean*>(need)->Value();
}

void TPDFRenderer::DrawWidgetFromValue(TPDFDictionary* Annotation, const double (&R)[4], bool FormNeedsAppearances) {
  const std::string fieldType = NameOf(InheritedFieldValue(Annotation, "FT", nullptr));
  if (fieldType == "Tx")
    DrawFieldValue(Annotation, R);
  else if (fieldType == "Btn")
    DrawButtonCaption(Annotation, R, FormNeedsAppearances);
  else if (fieldType == "Ch")
    DrawChoiceOptions(Annotation, R);
}

const TPDFFontCollectionData* TPDFRenderer::SelectFormFont(TPDFDictionary* Resources, const std::string& Name) {
  if (Resources == nullptr || FontCollection == nullptr || Name.size() < 2) return nullptr;
  TPDFObject* fonts = ResolveObject(Resources->FindValue("Font", false));
  TPDFObject* font = fonts != nullptr && fonts->KindTag() == 'D'
                         ? static_cast<TPDFDictionary*>(fonts)->FindValue(std::string_view(Name).substr(1), false)
                         : nullptr;
  if (font == nullptr) return nullptr;
  if (font->KindTag() == 'I')
    SelectFontByRef(static_cast<TPDFIndRef*>(font));
  else if (font->KindTag() == 'D')
    SelectFontDictionary(static_cast<TPDFDictionary*>(font));
  else
    return nullptr;
  const TPDFFontCollectionData* data = FontCollection->CurrentFont;
  return data != nullptr && !data->Composite ? data : nullptr;
}

void TPDFRenderer::RunWidgetContent(TPDFDictionary* Annotation, const double (&R)[4], TPDFDictionary* Resources,
                                    const std::string& Content) {
  const double left = std::min(R[0], R[2]), right = std::max(R[0], R[2]);
  const double bottom = std::min(R[1], R[3]), top = std::max(R[1], R[3]);
  PushGraphicsState();
  ClipToRectangle(left, bottom, right, top);
  const TPDFMatrix saved = Matrix;
  Device().Transform(MakeMatrix(1, 0, 0, 1, left, bottom));
  InheritedResources = Resources;
  InheritState = false;
  InAnnotation = true;
  // The widget stands for the content's owner, as for a text field's value.
  RenderContent(Run->Canvas, Annotation, Content, nullptr);
  InAnnotation = false;
  Matrix = saved;
  PopGraphicsState(true);
}

void TPDFRenderer::DrawButtonCaption(TPDFDictionary* Annotation, const double (&R)[4], bool FormNeedsAppearances) {
  TPDFObject* flagsObj = InheritedFieldValue(Annotation, "Ff", nullptr);
  const int32_t flags = IsNumber(flagsObj) ? static_cast<TPDFNumeric*>(flagsObj)->AsInteger() : 0;
  if ((flags & kFieldPushButton) != 0) return;
  const bool radio = (flags & kFieldRadio) != 0;
  // On: its appearance state, or without one its value, names a state
  // other than Off.
  std::string state = NameOf(ResolveObject(Annotation->FindValue("AS", false)));
  if (Annotation->FindValue("AS", false) == nullptr) state = NameOf(InheritedFieldValue(Annotation, "V", nullptr));
  const bool on = !state.empty() && state != "Off";
  if (!on && !FormNeedsAppearances) return;
  const double w = std::fabs(R[2] - R[0]), h = std::fabs(R[3] - R[1]);
  if (!(w > 0) || !(h > 0) || !std::isfinite(w) || !std::isfinite(h)) return;

  TPDFObject* mk = ResolveObject(Annotation->FindValue("MK", false));
  auto* characteristics = mk != nullptr && mk->KindTag() == 'D' ? static_cast<TPDFDictionary*>(mk) : nullptr;
  // A check box's frame from its appearance characteristics (a radio
  // button's is round, and left to its stored appearance).
  TFieldFrame frame;
  if (characteristics != nullptr && !radio) {
    frame.Background = ColourOperator(ResolveObject(characteristics->FindValue("BG", false)), false);
    frame.Border = ColourOperator(ResolveObject(characteristics->FindValue("BC", false)), true);
  }
  if (!frame.Border.empty()) {
    frame.BorderWidth = 1;
    TPDFObject* bs = ResolveObject(Annotation->FindValue("BS", false));
    TPDFObject* bw = bs != nullptr && bs->KindTag() == 'D'
                         ? ResolveObject(static_cast<TPDFDictionary*>(bs)->FindValue("W", false))
                         : nullptr;
    if (IsNumber(bw)) frame.BorderWidth = std::clamp(NumberOf(bw), 0.0, std::min(w, h) / 2);
  }
  std::string content = FrameContent(frame, w, h);

  TPDFDictionary* form = OnFormDictionary ? OnFormDictionary() : nullptr;
  TPDFObject* resourcesObj = form != nullptr ? ResolveObject(form->FindValue("DR", false)) : nullptr;
  auto* resources = resourcesObj != nullptr && resourcesObj->KindTag() == 'D'
                        ? static_cast<TPDFDictionary*>(resourcesObj)
                        : nullptr;
  if (on && resources != nullptr) {
    // The caption is a character of the ZapfDingbats font: the normal
    // caption, else the check mark ("4") of a check box and the dot ("l")
    // of a radio button.
    std::string caption = radio ? "l" : "4";
    TPDFObject* ca = characteristics != nullptr ? ResolveObject(characteristics->FindValue("CA", false)) : nullptr;
    if (ca != nullptr && ca->KindTag() == 's' && !static_cast<TPDFString*>(ca)->Value().empty())
      caption = static_cast<TPDFString*>(ca)->Value().substr(0, 1);
    // The default appearance's font when it is that font, else the first
    // such font of the form's resources.
    TPDFObject* appearanceObj = InheritedFieldValue(Annotation, "DA", form);
    TFieldAppearance da;
    if (appearanceObj != nullptr && appearanceObj->KindTag() == 's')
      da = ReadDefaultAppearance(static_cast<TPDFString*>(appearanceObj)->Value());
    TPDFObject* fonts = ResolveObject(resources->FindValue("Font", false));
    auto* fontList = fonts != nullptr && fonts->KindTag() == 'D' ? static_cast<TPDFDictionary*>(fonts) : nullptr;
    std::string fontName;
    if (fontList != nullptr && da.FontName.size() > 1 &&
        IsDingbatsFont(ResolveObject(fontList->FindValue(std::string_view(da.FontName).substr(1), false))))
      fontName = da.FontName;
    for (int32_t i = 0; fontList != nullptr && fontName.empty() && i < fontList->Count(); ++i) {
      const TPDFDictionaryEntry entry = fontList->EntryAt(i);
      if (entry.Key != nullptr && IsDingbatsFont(ResolveObject(entry.Value))) fontName = "/" + entry.Key->Value();
    }
    const TPDFFontCollectionData* data = fontName.empty() ? nullptr : SelectFormFont(resources, fontName);
    if (data != nullptr) {
      double glyphWidth = data->CodeWidths[static_cast<uint8_t>(caption[0])] / 1000;
      // A font without the caption's width: the dingbats' usual width.
      if (!(glyphWidth > 0) || !std::isfinite(glyphWidth)) glyphWidth = 0.8;
      // Sized to fit inside the border with a point to spare, unless the
      // default appearance gives a size; the mark's height is taken as
      // 0.8 of the size.
      const double inset = frame.BorderWidth + 1;
      double size = da.FontSize > 0 && std::isfinite(da.FontSize) ? da.FontSize : (h - 2 * inset) / 0.8;
      if (!(da.FontSize > 0)) size = std::min(size, (w - 2 * inset) / glyphWidth);
      if (size > 0 && std::isfinite(size)) {
        const double x = (w - glyphWidth * size) / 2, y = (h - 0.7 * size) / 2;
        content += "BT " + (da.Colour.empty() ? std::string("0 g ") : da.Colour) + fontName + ' ';
        AppendNumber(content, size);
        content += "Tf ";
        AppendNumber(content, x);
        AppendNumber(content, y);
        content += "Td " + HexOperand(caption) + " Tj ET";
      }
    }
  }
  if (content.empty()) return;
  RunWidgetContent(Annotation, R, resources, content);
}

void TPDFRenderer::DrawChoiceOptions(TPDFDictionary* Annotation, const double (&R)[4]) {
  TPDFDictionary* form = OnFormDictionary ? OnFormDictionary() : nullptr;
  TPDFObject* flagsObj = InheritedFieldValue(Annotation, "Ff", nullptr);
  const int32_t flags = IsNumber(flagsObj) ? static_cast<TPDFNumeric*>(flagsObj)->AsInteger() : 0;
  const bool combo = (flags & kFieldCombo) != 0;
  const double w = std::fabs(R[2] - R[0]), h = std::fabs(R[3] - R[1]);
  if (!(w > 0) || !(h > 0) || !std::isfinite(w) || !std::isfinite(h)) return;
  TPDFObject* appearanceObj = InheritedFieldValue(Annotation, "DA", form);
  if (appearanceObj == nullptr || appearanceObj->KindTag() != 's') return;
  TFieldAppearance da = ReadDefaultAppearance(static_cast<TPDFString*>(appearanceObj)->Value());
  TPDFObject* resourcesObj = form != nullptr ? ResolveObject(form->FindValue("DR", false)) : nullptr;
  if (resourcesObj == nullptr || resourcesObj->KindTag() != 'D') return;
  auto* resources = static_cast<TPDFDictionary*>(resourcesObj);
  if (SelectFormFont(resources, da.FontName) == nullptr) return;
  // A size of 0 (or one that cannot be read) is 12 points.
  if (!(da.FontSize > 0) || !std::isfinite(da.FontSize)) da.FontSize = 12;

  // The option at an index of Opt: a text, or a pair of export value and
  // text (the strings stay the document's, however many options name one).
  static const std::string kNone;
  struct TOption {
    const std::string* Value = &kNone;
    const std::string* Text = &kNone;
  };
  TPDFObject* opt = InheritedFieldValue(Annotation, "Opt", nullptr);
  auto* optList = opt != nullptr && opt->KindTag() == 'A' ? static_cast<TPDFArray*>(opt) : nullptr;
  const int32_t optionCount = optList != nullptr ? optList->Count() : 0;
  const auto optionAt = [&](int32_t i) {
    TOption option;
    TPDFObject* item = ResolveObject(optList->ItemAt(i));
    if (item != nullptr && item->KindTag() == 's') {
      option.Value = option.Text = &static_cast<TPDFString*>(item)->Value();
    } else if (item != nullptr && item->KindTag() == 'A' && static_cast<TPDFArray*>(item)->Count() == 2) {
      TPDFObject* value = ResolveObject(static_cast<TPDFArray*>(item)->ItemAt(0));
      TPDFObject* text = ResolveObject(static_cast<TPDFArray*>(item)->ItemAt(1));
      if (value != nullptr && value->KindTag() == 's') option.Value = &static_cast<TPDFString*>(value)->Value();
      if (text != nullptr && text->KindTag() == 's') option.Text = &static_cast<TPDFString*>(text)->Value();
    }
    return option;
  };
  // The value V: one string or an array of them.
  std::vector<const std::string*> values;
  TPDFObject* value = InheritedFieldValue(Annotation, "V", nullptr);
  if (value != nullptr && value->KindTag() == 's') {
    values.push_back(&static_cast<TPDFString*>(value)->Value());
  } else if (value != nullptr && value->KindTag() == 'A') {
    auto* list = static_cast<TPDFArray*>(value);
    for (int32_t i = 0; i < list->Count() && values.size() < static_cast<size_t>(kMaxListLines); ++i)
      if (TPDFObject* item = ResolveObject(list->ItemAt(i)); item != nullptr && item->KindTag() == 's')
        values.push_back(&static_cast<TPDFString*>(item)->Value());
  }
  // A combo box shows its value however long (cut to a line); a list box
  // compares only values that can name an option.
  if (!combo)
    values.erase(std::remove_if(values.begin(), values.end(),
                                [](const std::string* v) { return v->size() > kMaxValueBytes; }),
                 values.end());

  // The lines: a combo box shows its value (the text of the option it
  // names); a list box its options from the top index on, the selected
  // ones (by the indices of I, else by the export values or texts V
  // names) on a highlight.
  struct TLine {
    const std::string* Text;
    bool Selected = false;
  };
  std::vector<TLine> lines;
  if (combo) {
    if (values.empty()) return;
    const std::string* text = values.front();
    for (int32_t i = 0; i < optionCount && text->size() <= kMaxValueBytes; ++i) {
      const TOption option = optionAt(i);
      if (*option.Value == *values.front() && !option.Text->empty()) {
        text = option.Text;
        break;
      }
    }
    lines.push_back({text, false});
  } else {
    TPDFObject* topObj = InheritedFieldValue(Annotation, "TI", nullptr);
    const double topIndex = IsNumber(topObj) ? NumberOf(topObj) : 0;
    const int32_t first = topIndex > 0 && topIndex < optionCount ? static_cast<int32_t>(topIndex) : 0;
    const int32_t last = std::min(optionCount, first + kMaxListLines);
    TPDFObject* indices = InheritedFieldValue(Annotation, "I", nullptr);
    std::vector<bool> chosen(static_cast<size_t>(last - first), false);
    bool anyIndex = false;
    if (indices != nullptr && indices->KindTag() == 'A') {
      auto* list = static_cast<TPDFArray*>(indices);
      for (int32_t i = 0; i < list->Count(); ++i) {
        TPDFObject* item = ResolveObject(list->ItemAt(i));
        if (!IsNumber(item)) continue;
        const double k = NumberOf(item);
        anyIndex = anyIndex || (k >= 0 && k < optionCount);
        if (k >= first && k < last) chosen[static_cast<size_t>(k - first)] = true;
      }
    }
    for (int32_t i = first; i < last; ++i) {
      const TOption option = optionAt(i);
      bool selected = chosen[static_cast<size_t>(i - first)];
      if (!anyIndex)
        for (const std::string* v : values) selected = selected || *option.Value == *v || *option.Text == *v;
      lines.push_back({option.Text, selected});
    }
  }

  TFieldFrame frame;
  TPDFObject* mk = ResolveObject(Annotation->FindValue("MK", false));
  if (mk != nullptr && mk->KindTag() == 'D') {
    frame.Background = ColourOperator(ResolveObject(static_cast<TPDFDictionary*>(mk)->FindValue("BG", false)), false);
    frame.Border = ColourOperator(ResolveObject(static_cast<TPDFDictionary*>(mk)->FindValue("BC", false)), true);
  }
  if (!frame.Border.empty()) frame.BorderWidth = std::min(1.0, std::min(w, h) / 2);
  std::string content = FrameContent(frame, w, h);
  const double inset = frame.BorderWidth + kFieldPadding;
  const double lineHeight = da.FontSize * kListLineHeight;
  for (size_t k = 0; k < lines.size(); ++k) {
    // A combo box's line stands in the middle of its height, a list box's
    // from the top down.
    const double lineTop = combo ? (h + lineHeight) / 2 : h - frame.BorderWidth - static_cast<double>(k) * lineHeight;
    const double baseline = lineTop - lineHeight + (lineHeight - 0.7 * da.FontSize) / 2;
    if (lines[k].Selected) {
      content += kSelectedBackground;
      AppendNumber(content, frame.BorderWidth);
      AppendNumber(content, lineTop - lineHeight);
      AppendNumber(content, w - 2 * frame.BorderWidth);
      AppendNumber(content, lineHeight);
      content += "re f ";
    }
    std::string bytes;
    // Two bytes a character at most (and a byte order mark).
    for (const char16_t c : PDFTextStringToWide(lines[k].Text->substr(0, 2 * kMaxLineBytes + 2))) {
      if (bytes.size() >= kMaxLineBytes) break;
      bytes += c < 256 ? static_cast<char>(c) : '?';
    }
    if (bytes.empty()) continue;
    content += "BT " + (da.Colour.empty() ? std::string("0 g ") : da.Colour) + da.FontName + ' ';
    AppendNumber(content, da.FontSize);
    content += "Tf ";
    AppendNumber(content, inset);
    AppendNumber(content, baseline);
    content += "Td " + HexOperand(bytes) + " Tj ET ";
  }
  if (content.empty()) return;
  RunWidgetContent(Annotation, R, resources, content);
}
