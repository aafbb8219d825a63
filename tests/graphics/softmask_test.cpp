// The soft-mask dictionary reader.
#include <gtest/gtest.h>

#include "CorvanPDFLibraryColorManagement.h"
#include "CorvanPDFLibrarySoftmask.h"
#include "CorvanPDFLibraryStructure.h"
#include "function_test_objects.h"

namespace {

TEST(SoftmaskTest, TypeBackdropAndTransfer) {
  TPDFStructure store;
  testobjects::Builder build{store};
  TPDFSimpleColorManager manager;
  TOPLSoftmask lum(&manager);
  // Luminosity gives MaskType 1 and three backdrop components, read by 0-based index, with 0
  // outside the range. The type 2 transfer with N 2 maps 0.5 to 0.5 squared, 0.25.
  lum.Load(build.Dict("<< /S /Luminosity /BC [0.2 0.4 0.6] /TR << /FunctionType 2 /Domain [0 1] /Range [0 1] /N 2 >> >>"));
  EXPECT_EQ(lum.MaskType, 1);
  EXPECT_EQ(lum.GetBackdropCount(), 3);
  EXPECT_DOUBLE_EQ(lum.GetBackdropComponent(1), 0.4);
  EXPECT_DOUBLE_EQ(lum.GetBackdropComponent(3), 0);
  EXPECT_DOUBLE_EQ(lum.GetBackdropComponent(-1), 0);
  EXPECT_DOUBLE_EQ(lum.ApplyTransfer({0.5}), 0.25);
  TOPLSoftmask alpha(&manager);
  // Alpha gives MaskType 0; here /BC [1] yields no backdrop components, and a transfer with two
  // outputs leaves Transfer null, so values pass through unchanged.
  alpha.Load(build.Dict("<< /S /Alpha /BC [1] /TR << /FunctionType 2 /Domain [0 1] /C0 [0 0] /C1 [1 1] >> >>"));
  EXPECT_EQ(alpha.MaskType, 0);
  EXPECT_EQ(alpha.GetBackdropCount(), 0);
  EXPECT_EQ(alpha.Transfer, nullptr);
  EXPECT_DOUBLE_EQ(alpha.ApplyTransfer({0.3}), 0.3);
  TOPLSoftmask bare(&manager);
  // Without /S the type is 0, and /Identity sets no Transfer. Loading null afterwards clears
  // Source.
  bare.Load(build.Dict("<< /TR /Identity >>"));
  EXPECT_EQ(bare.MaskType, 0);
  EXPECT_EQ(bare.Transfer, nullptr);
  bare.Load(nullptr);
  EXPECT_EQ(bare.Source, nullptr);
}

}  // namespace
