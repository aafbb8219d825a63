#include <gtest/gtest.h>
#include "CorvanPDFLibraryType1.h"
TEST(Type1Tables, Placeholder) { EXPECT_EQ(TPDFType1Decoder::StandardEncodingName(65), "A"); }
