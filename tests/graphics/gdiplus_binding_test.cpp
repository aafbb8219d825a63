#include "CorvanPDFLibraryGDIPlus.h"
#include "CorvanPDFLibraryPigmora_StreamAdapter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Classes.h"
#include "Modules.h"

namespace {

TEST(GDIPlusBindingTest, NewBindingHasNothingLoaded) {
  TCOPLGDIPlus binding;
  EXPECT_EQ(binding.Status, 0);
  EXPECT_EQ(binding.Module, nullptr);
  EXPECT_FALSE(binding.LookedUpOnly);
}

TEST(GDIPlusBindingTest, LoadStatusByLibrary) {
  struct Case {
    const char16_t* name;
    int32_t status;
  };
  const std::u16string nodashcap = Utf8ToUtf16(CORVAN_GDIPLUS_NODASHCAP);
  const Case cases[] = {
      {nullptr, 3},                                      // the default name maps onto our library
      {u"GDIPLUS.DLL", 3},                               // module names ignore case
      {nodashcap.c_str(), 2},                            // lacks GdipSetPenDashCap197819
      {u"/nonexistent/folder/gdiplus.dll", 1},           // missing file
      {u"no-such-library-anywhere.dll", 1},
  };
  for (int round = 0; round < 2; ++round) {
    for (const Case& c : cases) {
      TCOPLGDIPlus binding;
      EXPECT_EQ(binding.Load(c.name, false), c.status) << (c.name ? Utf16ToUtf8(c.name) : "(default)");
      EXPECT_EQ(binding.Status, c.status);
      EXPECT_EQ(binding.Module != nullptr, c.status > 1);
      // Entry points of the module itself, whether looked up now or by an
      // earlier load of the same library (the cases run twice).
      if (c.status > 1) {
        EXPECT_EQ(reinterpret_cast<FARPROC>(binding.GdipFillPath), GetProcAddress(binding.Module, "GdipFillPath"));
      }
      if (c.status == 2) {
        EXPECT_EQ(binding.GdipSetPenDashCap197819, nullptr);
        EXPECT_NE(binding.GdipSetPenDashArray, nullptr);  // resolution went on after the miss
        EXPECT_NE(binding.GdipDrawDriverString, nullptr);
      }
      binding.Unload();
      EXPECT_EQ(binding.Status, 0);
      EXPECT_EQ(binding.Module, nullptr);
    }
  }
}

TEST(GDIPlusBindingTest, LoadedModuleIsLookedUpAndNotFreed) {
  // With UseLoadedModule the binding loads the library itself only when
  // nothing in the process holds it yet (tests run before may).
  {
    const bool heldBefore = GetModuleHandleW(u"gdiplus.dll") != nullptr;
    TCOPLGDIPlus binding;
    EXPECT_EQ(binding.Load(nullptr, true), 3);
    EXPECT_EQ(binding.LookedUpOnly, heldBefore);
  }
  HMODULE held = LoadLibraryW(u"gdiplus.dll");
  ASSERT_NE(held, nullptr);
  {
    TCOPLGDIPlus binding;
    EXPECT_EQ(binding.Load(nullptr, true), 3);
    EXPECT_TRUE(binding.LookedUpOnly);
    EXPECT_EQ(binding.Module, held);
    binding.Unload();
    EXPECT_FALSE(binding.LookedUpOnly);
    EXPECT_EQ(GetModuleHandleW(u"gdiplus.dll"), held);
  }
  // Loaded by the binding and freed by it: the module stays while we hold it.
  {
    TCOPLGDIPlus binding;
    EXPECT_EQ(binding.Load(nullptr, false), 3);
    EXPECT_FALSE(binding.LookedUpOnly);
  }
  EXPECT_EQ(GetModuleHandleW(u"gdiplus.dll"), held);
  EXPECT_TRUE(FreeLibrary(held));
}

TEST(GDIPlusBindingTest, EncoderLookupIsCaseSensitive) {
  TCOPLGDIPlus binding;
  ASSERT_EQ(binding.Load(nullptr, false), 3);
  CLSID tiff, png;
  EXPECT_TRUE(binding.GetEncoderClsid(u"image/tiff", tiff));
  EXPECT_TRUE(binding.GetEncoderClsid(u"image/png", png));
  EXPECT_FALSE(tiff == png);
  EXPECT_EQ(tiff.D1, 0x557CF405u);
  CLSID untouched;
  untouched.D1 = 0x12345678;
  EXPECT_FALSE(binding.GetEncoderClsid(u"IMAGE/TIFF", untouched));
  EXPECT_FALSE(binding.GetEncoderClsid(u"image/x-unknown", untouched));
  EXPECT_EQ(untouched.D1, 0x12345678u);
  // Without a library there is nothing to ask.
  TCOPLGDIPlus missing;
  missing.Load(u"/nonexistent/gdiplus.dll", false);
  EXPECT_FALSE(missing.GetEncoderClsid(u"image/tiff", untouched));
}

TEST(GDIPlusBindingTest, SelectFrameRejectsFramesOutsideTheImage) {
  TCOPLGDIPlus binding;
  ASSERT_EQ(binding.Load(nullptr, false), 3);
  // A failed count (no image) gives GenericError for every frame number.
  for (uint32_t frame : {0u, 1u, 2u}) EXPECT_EQ(binding.SelectFrame(nullptr, frame), GenericError);
}

TEST(ImageBytesStreamAdapterTest, LockBytesHandsOutIndependentCopies) {
  TMemoryStream stream(std::string("0123456789abcdef"));
  auto* adapter = new TImageBytesStreamAdapter(&stream);
  TComPtr<IStream> holder(adapter);

  IImageBytes* bytes = nullptr;
  ASSERT_EQ(holder->QueryInterface(IID_IImageBytes, reinterpret_cast<void**>(&bytes)), S_OK);
  TComPtr<IImageBytes> bytesHolder(bytes);
  bytes->Release();  // the holder keeps the reference QueryInterface took

  uint32_t size = 0;
  EXPECT_EQ(bytes->CountBytes(&size), S_OK);
  EXPECT_EQ(size, 16u);

  const void* first = nullptr;
  const void* second = nullptr;
  EXPECT_EQ(bytes->LockBytes(4, 2, &first), S_OK);
  EXPECT_EQ(bytes->LockBytes(3, 10, &second), S_OK);
  ASSERT_NE(first, second);
  EXPECT_EQ(std::string(static_cast<const char*>(first), 4), "2345");
  EXPECT_EQ(std::string(static_cast<const char*>(second), 3), "abc");
  // The data is a copy: changing it leaves the stream alone.
  const_cast<char*>(static_cast<const char*>(first))[0] = 'X';
  EXPECT_EQ(stream.DataString(), "0123456789abcdef");

  EXPECT_EQ(bytes->UnlockBytes(first, 4, 2), S_OK);
  EXPECT_EQ(std::string(static_cast<const char*>(second), 3), "abc");
  ASSERT_EQ(adapter->LockedBuffers.size(), 2u);
  EXPECT_TRUE(adapter->LockedBuffers[0].empty());
  EXPECT_EQ(bytes->UnlockBytes(reinterpret_cast<const void*>(0x1), 1, 0), S_OK);  // no match: still S_OK

  // Many more locks do not move the buffers handed out before.
  for (int i = 0; i < 100; ++i) {
    const void* p = nullptr;
    bytes->LockBytes(2, 0, &p);
  }
  EXPECT_EQ(std::string(static_cast<const char*>(second), 3), "abc");

  // A read past the end keeps the rest as allocated (zero).
  const void* tail = nullptr;
  EXPECT_EQ(bytes->LockBytes(6, 13, &tail), S_OK);
  EXPECT_EQ(std::string(static_cast<const char*>(tail), 6), std::string("def\0\0\0", 6));

  // The IStream side reads the same stream.
  uint64_t pos = 0;
  EXPECT_EQ(holder->Seek(1, STREAM_SEEK_SET, &pos), S_OK);
  char buf[3] = {};
  uint32_t got = 0;
  EXPECT_EQ(holder->Read(buf, 3, &got), S_OK);
  EXPECT_EQ(got, 3u);
  EXPECT_EQ(std::string(buf, 3), "123");
}

}  // namespace
