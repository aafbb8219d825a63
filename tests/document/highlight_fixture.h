// A page of black text under a yellow Highlight annotation, and what a
// picture of it must show: the word as dark as without the highlight, and
// the highlight's yellow where it has an appearance to draw.
#pragma once

#include <string>

#include "../graphics/pigmora_test_helpers.h"
#include "Graphics.h"
#include "document_test_helpers.h"

namespace highlightfixture {

enum Variant { kNone, kAppearance, kNoAppearance };

inline const char* Name(Variant v) {
  return v == kNone ? "no highlight" : v == kAppearance ? "highlight with a Multiply appearance" : "highlight without an appearance";
}

// A 200 x 100 page with "Marked" in black Helvetica of 28 points, under a
// highlight over (14, 30) .. (186, 72) whose appearance multiplies yellow
// onto the page (as highlight appearances are written), or one with no
// appearance at all.
inline std::string Page(Variant v) {
  const std::string content = "0 g BT /F1 28 Tf 24 40 Td (Marked) Tj ET";
  const std::string appearance = "/GS0 gs 1 1 0 rg 0 0 172 42 re f";
  const std::string annots = v == kNone ? "" : "/Annots [6 0 R] ";
  const std::string ap = v == kAppearance ? "/AP << /N 7 0 R >> " : "";
  return doctest::MakePdf({
                              doctest::Obj(1, "<< /Type /Catalog /Pages 2 0 R >>"),
                              doctest::Obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"),
                              doctest::Obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Resources << "
                                              "/Font << /F1 5 0 R >> >> " +
                                                  annots + "/Contents 4 0 R >>"),
                              doctest::StreamObj(4, "", content),
                              doctest::Obj(5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"),
                              doctest::Obj(6, "<< /Type /Annot /Subtype /Highlight /F 4 /Rect [14 30 186 72] "
                                              "/QuadPoints [14 72 186 72 14 30 186 30] /C [1 1 0] " +
                                                  ap + ">>"),
                              doctest::StreamObj(7,
                                                 "/Type /XObject /Subtype /Form /BBox [0 0 172 42] /Resources << "
                                                 "/ExtGState << /GS0 << /Type /ExtGState /BM /Multiply >> >> >>",
                                                 appearance),
                          })
      .bytes;
}

// Pixels of a picture that are dark (the word's ink) and that are yellow
// (the highlight).
struct Ink {
  int dark = 0, yellow = 0;
};

inline Ink Count(const TBitmap& picture) {
  Ink ink;
  for (int y = 0; y < picture.Height(); ++y)
    for (int x = 0; x < picture.Width(); ++x) {
      const pigmoratest::RGB c = pigmoratest::At(picture, x, y);
      if ((c.r * 3 + c.g * 6 + c.b) / 10 < 100) ++ink.dark;
      if (pigmoratest::Near(c, {255, 255, 0}, 60)) ++ink.yellow;
    }
  return ink;
}

// What is wrong with a picture of the page in variant v (Seen), given the
// same output's picture of the word alone (Plain): a line per fault.
inline std::string TextUnder(const std::string& Label, const Ink& Plain, const Ink& Seen, Variant v) {
  std::string faults;
  if (Seen.dark * 10 < Plain.dark * 7)
    faults += Label + ": " + std::to_string(Seen.dark) + " dark pixels of the word's " + std::to_string(Plain.dark) +
              " show\n";
  if (v == kAppearance && Seen.yellow < 500)
    faults += Label + ": the highlight shows " + std::to_string(Seen.yellow) + " yellow pixels\n";
  return faults;
}

}  // namespace highlightfixture
