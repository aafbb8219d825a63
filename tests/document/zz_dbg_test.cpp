/*
 * Opens the PDF named by the DBG_FILE environment variable and prints the first 600 bytes of
 * extracted text for kinds 0, 2 and 8.
 */
#include <gtest/gtest.h>
#include <iostream>
#include "Classes.h"
#include "CorvanPDFLibrary1111.h"
#include "CorvanPDFLibraryText.h"
TEST(Dbg, Kinds) {
  TCorvanPDFLibrary1111 engine;
  ASSERT_EQ(engine.OpenDocumentFile(UTF8ToWide(std::getenv("DBG_FILE")), u""), 1);
  for (int k : {0, 2, 8}) std::cout << "KIND " << k << ":\n" << Utf16ToUtf8(engine.ExtractPageText(k)).substr(0, 600) << "\n";
}
