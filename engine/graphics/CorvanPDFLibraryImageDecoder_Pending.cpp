// PENDING: the final image codings (DCT, JPEG 2000, CCITT, JBIG2) and the
// raw-sample output for the external renderer are built separately. Until
// they arrive, an image that needs one of them is marked as failed, so that
// the renderer drops it as it drops any picture it cannot build; the coded
// bytes stay in Data (or RawData). This file goes when they arrive.
#include "CorvanPDFLibraryImageDecoder.h"

void TPDFImageDecoder::DecodeDCT() { Failed = true; }
void TPDFImageDecoder::DecodeJPX() { Failed = true; }
void TPDFImageDecoder::DecodeCCITT(const TOrvelPDFStringList&) { Failed = true; }
void TPDFImageDecoder::DecodeJBIG2(TPDFObject*) { Failed = true; }
void TPDFImageDecoder::CreateRawImage() { Failed = true; }
void TPDFImageDecoder::DecodeRawDCT() { Failed = true; }
void TPDFImageDecoder::DecodeRawCCITT(const TOrvelPDFStringList&) { Failed = true; }
void TPDFImageDecoder::DecodeRawJPX() { Failed = true; }
void TPDFImageDecoder::DecodeRawJBIG2(TPDFObject*) { Failed = true; }
void TPDFImageDecoder::PrepareRawImage() {}
