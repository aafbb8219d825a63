// The document's object store while pages are drawn again and again through
// the engine interface: what drawing a page frees (operands parsed for a
// look-up, the text of a standard stamp) is given back when the page is
// done, so drawing the same page once more holds no more objects.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Classes.h"
#include "CorvanPDFLibrary1111.h"
#include "CorvanPDFLibraryDocument.h"
#include "CorvanPDFLibraryStructure.h"
#include "CorvanPDFLibraryText.h"
#include "document_test_helpers.h"

using doctest::Obj;
using doctest::StreamObj;

TEST(DocumentStoreRelease, DrawingAPageAgainHoldsNoMoreObjects) {
  std::string content = "BT /F1 12 Tf 72 700 Td (Page text) Tj ET ";
  for (int i = 0; i < 300; ++i) content += "q 1 0 0 1 0 " + std::to_string(i) + " cm /Fm1 Do Q ";
  const std::vector<std::string> objects = {
      Obj(1, "<< /Type /Catalog /Pages 2 0 R >>"),
      Obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"),
      Obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R >> "
             "/XObject << /Fm1 6 0 R >> >> /Contents 4 0 R /Annots [7 0 R] >>"),
      StreamObj(4, "", content),
      Obj(5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"),
      StreamObj(6, "/Type /XObject /Subtype /Form /BBox [0 0 612 792] /Resources << /Font << /F1 5 0 R >> >>",
                "BT /F1 10 Tf 72 300 Td (Form text) Tj ET"),
      Obj(7, "<< /Type /Annot /Subtype /Stamp /Name /Approved /Rect [300 500 500 600] >>"),
  };
  const std::string bytes = doctest::MakePdf(objects).bytes;
  TCorvanPDFLibrary1111 engine;
  TMemoryStream file(bytes);
  ASSERT_EQ(engine.OpenDocumentStream(file, u""), 1);
  TPDFStructure& store = *engine.SelectedDocument()->Store;

  auto drawTwice = [&] {
    const std::string text = Utf16ToUtf8(engine.ExtractPageText(8));
    EXPECT_NE(text.find("Page text"), std::string::npos) << text;
    EXPECT_NE(text.find("Form text"), std::string::npos) << text;
    TMemoryStream picture;
    EXPECT_EQ(engine.ExportPageToStream(36, 1, 0, picture), 1);
    EXPECT_GT(picture.Size(), 0);
  };
  // The first drawing loads the page's objects, which stay.
  drawTwice();
  const size_t held = store.AllocatedCount();
  const int32_t registered = store.Count();
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    drawTwice();
    EXPECT_EQ(store.AllocatedCount(), held);
    EXPECT_EQ(store.Count(), registered);
  }
}
