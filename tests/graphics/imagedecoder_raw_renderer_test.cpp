// The raw-sample path of the image decoder against the recording renderer
// library: the calls an RGB image, an Indexed image, a colour-keyed image and
// a stencil mask hand over when drawn.
#include <gtest/gtest.h>

#include <string>

#include "Classes.h"
#include "CorvanPDFLibraryCPLR.h"
#include "CorvanPDFLibraryPigmora.h"
#include "Graphics.h"
#include "Modules.h"
#include "Rtl.h"
#include "recording_renderer_fixture.h"
#include "imagedecoder_test_helpers.h"

using imagetest::TImageStore;

namespace {

const std::u16string kRenderer = Utf8ToUtf16(CORVAN_TEST_RENDERER);

class ImageDecoderRawRenderer : public RecordingRendererTest {
protected:
  // Loads an image for the raw path, draws it once in the fill colour and
  // gives the calls of the draw.
  std::string Draw(const std::string& dict, const std::string& data, int32_t fillColor) {
    TPDFPigmora p;
    p.StartRendererDLLInMemory(20, 10, kRenderer);
    EXPECT_EQ(p.Mode, TPDFPigmora::kModeRendererDLL);
    TImageStore s;
    TPDFImageDecoder decoder;
    decoder.OutputMode = 2;
    decoder.RawCanvas = &p;
    decoder.LoadImageObject(s.Stream(dict, data));
    EXPECT_FALSE(decoder.Failed);
    Calls();
    const double m[6] = {20, 0, 0, -10, 0, 10};
    p.SetFillColor(fillColor);  // as the renderer sets it before a stencil
    decoder.DrawToCanvas(p, m, fillColor);
    return Calls();
  }
};

const std::string kBefore = "gState_init\nset_matrix 0 0 0 0 0 0\nset_operator 0\nset_fill_alpha 1\n";

}  // namespace

TEST_F(ImageDecoderRawRenderer, CallSequencesByImageKind) {
  struct Case {
    const char* name;
    std::string dict;
    std::string data;
    std::string calls;
  } cases[] = {
      // Code 1, three bytes a pixel in blue, green, red order (sums of bytes
      // in brackets), interpolation off as the dictionary asks.
      {"rgb", "<< /Width 2 /Height 1 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Interpolate false >>",
       std::string("\x10\x20\x30\x40\x50\x60", 6), kBefore + "draw_image 2 1 6 1 -1 -1 0 [6:336]\n"},
      // Four-bit RGB goes to 8 bits with rescaling: 0xF becomes 0xFF.
      {"rgb4", "<< /Width 1 /Height 1 /ColorSpace /DeviceRGB /BitsPerComponent 4 >>", std::string("\xF0\xF0", 2),
       kBefore + "draw_image 1 1 3 1 -1 -1 1 [3:510]\n"},
      // Code 4 with 8-bit indices and a 256-entry BGRA palette: entries 0 and
      // 1 opaque, the rest zero.
      {"indexed", "<< /Width 3 /Height 1 /ColorSpace [/Indexed /DeviceRGB 1 <102030405060>] /BitsPerComponent 8 >>",
       std::string("\x00\x01\x01", 3), kBefore + "draw_palette_image 3 1 3 4 256 1 [3:2] [1024:846]\n"},
      // Two-bit indices become bytes without rescaling.
      {"indexed2", "<< /Width 4 /Height 1 /ColorSpace [/Indexed /DeviceRGB 3 <000000FFFFFF000000FFFFFF>] "
                   "/BitsPerComponent 2 >>",
       std::string("\x1B", 1), kBefore + "draw_palette_image 4 1 4 4 256 1 [4:6] [1024:2550]\n"},
      // Another base is expanded to colours: code 1.
      {"indexedgray", "<< /Width 2 /Height 1 /ColorSpace [/Indexed /DeviceGray 1 <1020>] /BitsPerComponent 8 >>",
       std::string("\x00\x01", 2), kBefore + "draw_image 2 1 6 1 -1 -1 1 [6:144]\n"},
      // A colour key hands its two key colours over.
      {"keyed", "<< /Width 1 /Height 1 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Mask [250 255 0 5 0 5] >>",
       std::string("\xFA\x00\x00", 3),
       kBefore + "draw_image 1 1 3 1 " + std::to_string(0xFA0000) + " " + std::to_string(0xFF0505) +
           " 1 [3:250]\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Draw(c.dict, c.data, 0), c.calls);
  }
}

TEST_F(ImageDecoderRawRenderer, StencilFillsThroughAnImageClipInItsColour) {
  // Samples 0 paint: the palette's first entry is opaque, both carry the
  // fill colour (red, packed as 0x0000FF).
  struct Case {
    const char* name;
    std::string dict;
    int paletteSum;
  } cases[] = {
      {"plain", "<< /Width 8 /Height 2 /ImageMask true /BitsPerComponent 1 >>", 255 + 255 + 255},
      // An inverted Decode makes the second entry the opaque one.
      {"inverted", "<< /Width 8 /Height 2 /ImageMask true /BitsPerComponent 1 /Decode [1 0] >>", 255 + 255 + 255},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string calls = Draw(c.dict, std::string("\x0F\xF0", 2), 0x0000FF);
    EXPECT_EQ(calls, "save\n"
                     "set_image_clip 8 2 1 [2:255] [8:" +
                         std::to_string(c.paletteSum) +
                         "]\n"
                         "set_fill_rule 1\n"
                         "new_path\n"
                         "move_to 0 0\n"
                         "line_to 1 0\n"
                         "line_to 1 1\n"
                         "line_to 0 1\n"
                         "close_path\n"
                         "gState_init\n"
                         "set_matrix 0 0 0 0 0 0\n"
                         "set_fill_alpha 1\n"
                         "set_operator 0\n"
                         "set_fill_rgba 255 0 0 255\n"
                         "fill_path\n"
                         "clear_path\n"
                         "restore\n");
  }
}
