// EMF+ recording over libUEMF: the records of the recording graphics are
// collected as EMF+ comment records and written, framed by the EMF header
// and end-of-file records, when the recording ends.
#include "GdiPlusMetafile.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "Classes.h"
#include "ComStreams.h"
#include "DeviceContext.h"
#include "GdiPlusCodecs.h"
#include "Rtl.h"
#include "UemfLibrary.h"

namespace {

// The version word built into the path, brush, pen, region, image and attributes objects made
// here, defined once so that they all agree.
constexpr uint32_t kGraphicsVersion = (U_GFVR_PMF << 12) | 0x002;
// Fixed object-table slots. Each drawing call redefines its slot just before the record that uses
// it, so slots are reused from call to call. Fill, stroke and path clips all share path slot 0.
constexpr uint32_t kPathObject = 0, kPenObject = 1, kImageObject = 2, kAttributesObject = 3, kRegionObject = 4;

// Copies the bytes a libUEMF pseudo-object has in use into an owned string, then frees the object.
// A null input, which is what a failed builder returns, becomes std::bad_alloc, so callers can
// chain builders and check for failure only once, here.
std::string Take(U_PSEUDO_OBJ* po) {
  if (!po) throw std::bad_alloc();
  std::string s(po->Data, po->Used);
  Uemf().U_PO_free(&po);
  return s;
}

// Like Take, but for a whole EMF record in a malloc'd buffer. The length comes from the record
// header's nSize, and the buffer is released with free.
std::string TakeRecord(char* record) {
  if (!record) throw std::bad_alloc();
  const uint32_t size = reinterpret_cast<const U_EMR*>(record)->nSize;
  std::string s(record, size);
  free(record);
  return s;
}

// Splits a packed ARGB into bytes with alpha on top: 0x80FF0000 gives alpha 0x80, red 0xFF, green
// 0 and blue 0.
U_PSEUDO_OBJ* Argb(ARGB c) {
  return Uemf().U_PMF_ARGB_set(static_cast<uint8_t>(c >> 24), static_cast<uint8_t>(c >> 16),
                               static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c));
}

// The colour a brush records with: gradients and textures by their first
// colour.
ARGB BrushColor(const GpBrush& brush) {
  // A linear gradient with an empty colour list falls through to brush.color. Textures always
  // record a fixed opaque grey, whatever their pixels.
  if (brush.kind == BrushKind::LinearGradient && !brush.colors.empty()) return brush.colors.front();
  if (brush.kind == BrushKind::Texture) return 0xFF808080u;
  return brush.color;
}

// Builds the object record that defines a path in slot kPathObject. Every point is multiplied by
// scale, so (10, 4) at scale 2 becomes (20, 8); point types pass through unchanged.
std::string PathObject(const GpPath& path, double scale) {
  std::vector<U_PMF_POINTF> points(path.points.size());
  for (size_t i = 0; i < points.size(); ++i)
    points[i] = U_PMF_POINTF{static_cast<U_FLOAT>(path.points[i].X * scale), static_cast<U_FLOAT>(path.points[i].Y * scale)};
  U_PSEUDO_OBJ* pts = Uemf().U_PMF_POINTF_set(static_cast<uint32_t>(points.size()), points.data());
  U_PSEUDO_OBJ* types = Uemf().U_PMF_PATHPOINTTYPE_set(static_cast<uint32_t>(path.types.size()), path.types.data());
  // The path is built only if both halves exist. Either half missing leaves p null, and the throw
  // comes after both halves are freed.
  U_PSEUDO_OBJ* p = pts && types ? Uemf().U_PMF_PATH_set(kGraphicsVersion, pts, types) : nullptr;
  Uemf().U_PO_free(&pts);
  Uemf().U_PO_free(&types);
  if (!p) throw std::bad_alloc();
  U_PSEUDO_OBJ* record = Uemf().U_PMR_OBJECT_PO_set(kPathObject, p);
  Uemf().U_PO_free(&p);
  return Take(record);
}

}  // namespace

// The stream is held with AddRef for the recorder's lifetime and released in the destructor. A
// null stream makes Finish write to fileName_ instead.
MetafileRecorder::MetafileRecorder(IStream* stream, std::u16string fileName, EmfType type, const GpRectF& frame,
                                   REAL dpiX, REAL dpiY)
    : stream_(stream), fileName_(std::move(fileName)), type_(type), frame_(frame), dpiX_(dpiX), dpiY_(dpiY) {
  if (stream_) stream_->AddRef();
}

MetafileRecorder::~MetafileRecorder() {
  if (stream_) stream_->Release();
}

// Once Finish has run, new records are dropped. The limit is checked before appending, so a batch
// that would overflow is rejected whole and body_ keeps what it already had.
void MetafileRecorder::Append(const std::string& records) {
  if (finished_) return;
  if (body_.size() + records.size() > static_cast<size_t>(kMaxEncodedBytes)) throw std::bad_alloc();
  body_ += records;
}

void MetafileRecorder::Clear(ARGB color) {
  U_PSEUDO_OBJ* c = Argb(color);
  // The clear colour is carried inline, so no object slot is used.
  U_PSEUDO_OBJ* record = Uemf().U_PMR_CLEAR_set(c);
  Uemf().U_PO_free(&c);
  Append(Take(record));
}

void MetafileRecorder::FillPath(const GpBrush& brush, const GpPath& path, double scale) {
  // The path definition and the fill record are joined before Append. If either one throws,
  // nothing is appended, so a fill never refers to a path that was not recorded.
  std::string records = PathObject(path, scale);
  U_PSEUDO_OBJ* c = Argb(BrushColor(brush));
  U_PSEUDO_OBJ* record = Uemf().U_PMR_FILLPATH_set(kPathObject, c);
  Uemf().U_PO_free(&c);
  records += Take(record);
  Append(records);
}

void MetafileRecorder::DrawPath(const GpPen& pen, const GpPath& path, double scale) {
  // The pen is recorded as a solid brush of pen.color wrapped in pen data with a scaled pixel
  // width: width 1.5 at scale 2 records 3. Each builder runs only if its inputs exist.
  std::string records = PathObject(path, scale);
  U_PSEUDO_OBJ* c = Argb(pen.color);
  U_PSEUDO_OBJ* solid = Uemf().U_PMF_SOLIDBRUSHDATA_set(c);
  U_PSEUDO_OBJ* brush = solid ? Uemf().U_PMF_BRUSH_set(kGraphicsVersion, solid) : nullptr;
  U_PSEUDO_OBJ* data = Uemf().U_PMF_PENDATA_set(U_UT_Pixel, static_cast<U_FLOAT>(pen.width * scale), nullptr);
  U_PSEUDO_OBJ* p = brush && data ? Uemf().U_PMF_PEN_set(kGraphicsVersion, data, brush) : nullptr;
  U_PSEUDO_OBJ* object = p ? Uemf().U_PMR_OBJECT_PO_set(kPenObject, p) : nullptr;
  Uemf().U_PO_free(&c);
  Uemf().U_PO_free(&solid);
  Uemf().U_PO_free(&brush);
  Uemf().U_PO_free(&data);
  Uemf().U_PO_free(&p);
  // Every intermediate is freed before this line, so a failure anywhere in the chain throws here
  // without leaking.
  records += Take(object);
  records += Take(Uemf().U_PMR_DRAWPATH_set(kPathObject, kPenObject));
  Append(records);
}

namespace {

// The same point conversion as PathObject, but unscaled. It returns the bare path pseudo-object so
// region nodes can embed it.
U_PSEUDO_OBJ* PathData(const GpPath& path) {
  std::vector<U_PMF_POINTF> points(path.points.size());
  for (size_t i = 0; i < points.size(); ++i)
    points[i] = U_PMF_POINTF{static_cast<U_FLOAT>(path.points[i].X), static_cast<U_FLOAT>(path.points[i].Y)};
  U_PSEUDO_OBJ* pts = Uemf().U_PMF_POINTF_set(static_cast<uint32_t>(points.size()), points.data());
  U_PSEUDO_OBJ* types = Uemf().U_PMF_PATHPOINTTYPE_set(static_cast<uint32_t>(path.types.size()), path.types.data());
  U_PSEUDO_OBJ* p = pts && types ? Uemf().U_PMF_PATH_set(kGraphicsVersion, pts, types) : nullptr;
  Uemf().U_PO_free(&pts);
  Uemf().U_PO_free(&types);
  if (!p) throw std::bad_alloc();
  return p;
}

// Union, Xor, Exclude and Complement map to their own node types; any other mode, intersection
// included, records as And.
int32_t NodeType(CombineMode mode) {
  switch (mode) {
    case CombineModeUnion: return U_RNDT_Or;
    case CombineModeXor: return U_RNDT_Xor;
    case CombineModeExclude: return U_RNDT_Exclude;
    case CombineModeComplement: return U_RNDT_Complement;
    default: return U_RNDT_And;
  }
}

U_PSEUDO_OBJ* LeafNode(const GpRegionNode* node) {
  // A missing child and an infinite node both record as infinite. Empty nodes carry no data, and
  // every other kind is taken as a path leaf.
  if (!node || node->kind == GpRegionNode::Kind::Infinite) return Uemf().U_PMF_REGIONNODE_set(U_RNDT_Infinite, nullptr);
  if (node->kind == GpRegionNode::Kind::Empty) return Uemf().U_PMF_REGIONNODE_set(U_RNDT_Empty, nullptr);
  U_PSEUDO_OBJ* path = PathData(node->path);
  U_PSEUDO_OBJ* data = Uemf().U_PMF_REGIONNODEPATH_set(path);
  Uemf().U_PO_free(&path);
  U_PSEUDO_OBJ* result = data ? Uemf().U_PMF_REGIONNODE_set(U_RNDT_Path, data) : nullptr;
  Uemf().U_PO_free(&data);
  return result;
}

// The region node of a subtree. The left spine is built in a loop; only
// combined right-hand sides recurse, and their nesting is bounded.
U_PSEUDO_OBJ* RegionNode(const GpRegionNode* node) {
  // For ((A op1 B) op2 C), the spine collects the op2 node and then the op1 node, and the walk
  // stops at leaf A.
  std::vector<const GpRegionNode*> spine;
  while (node && node->kind == GpRegionNode::Kind::Combine) {
    spine.push_back(node);
    node = node->left.get();
  }
  U_PSEUDO_OBJ* result = LeafNode(node);
  // The spine unwinds from the innermost node outward. First A op1 B is built, then that result
  // becomes the left child of op2 with C. A null result stops the loop and reaches the throw
  // below.
  for (auto it = spine.rbegin(); it != spine.rend() && result; ++it) {
    U_PSEUDO_OBJ* right = RegionNode((*it)->right.get());
    U_PSEUDO_OBJ* children = right ? Uemf().U_PMF_REGIONNODECHILDNODES_set(result, right) : nullptr;
    Uemf().U_PO_free(&right);
    Uemf().U_PO_free(&result);
    result = children ? Uemf().U_PMF_REGIONNODE_set(NodeType((*it)->mode), children) : nullptr;
    Uemf().U_PO_free(&children);
  }
  if (!result) throw std::bad_alloc();
  return result;
}

}  // namespace

// A clip takes one of three forms. An infinite region resets the clip, a region that RegionPaths
// can express as paths becomes path clips, and anything else is recorded as a region object.
void MetafileRecorder::SetClip(const GpRegion& clip) {
  std::vector<const GpPath*> paths;
  bool empty = false;
  if (clip.IsInfinite()) {
    Append(Take(Uemf().U_PMR_RESETCLIP_set()));
    return;
  }
  // Taken only when RegionPaths succeeds and does not flag the region as empty; otherwise the
  // region-object form below is used.
  if (RegionPaths(clip, paths, empty) && !empty) {
    // An intersection of paths records its first; the others intersect it.
    for (size_t i = 0; i < paths.size(); ++i) {
      // Paths are recorded unscaled and each one overwrites slot 0. Because each clip record
      // follows its own definition, it sees the right path. With three paths the modes are
      // Replace, Intersect, Intersect.
      std::string records = PathObject(*paths[i], 1.0);
      records += Take(Uemf().U_PMR_SETCLIPPATH_set(kPathObject, i == 0 ? U_CM_Replace : U_CM_Intersect));
      Append(records);
    }
    return;
  }
  // Any other region travels as a region object.
  U_PSEUDO_OBJ* nodes = RegionNode(clip.root.get());
  // The count passed to the region builder is clip.root->nodes minus one. The region goes into
  // slot 4 and replaces the current clip.
  U_PSEUDO_OBJ* region = Uemf().U_PMF_REGION_set(kGraphicsVersion, static_cast<uint32_t>(clip.root->nodes - 1), nodes);
  Uemf().U_PO_free(&nodes);
  if (!region) throw std::bad_alloc();
  U_PSEUDO_OBJ* object = Uemf().U_PMR_OBJECT_PO_set(kRegionObject, region);
  Uemf().U_PO_free(&region);
  std::string records = Take(object);
  records += Take(Uemf().U_PMR_SETCLIPREGION_set(kRegionObject, U_CM_Replace));
  Append(records);
}

// The lambda appends each chunk cairo produces and always reports success, so status shows only
// cairo's own failures.
void MetafileRecorder::DrawImage(cairo_surface_t* surface, const GpRectF& source, const GpPointF points[3]) {
  // The pixels travel as a PNG file.
  std::string png;
  const cairo_status_t status = cairo_surface_write_to_png_stream(
      surface,
      [](void* closure, const unsigned char* data, unsigned int length) {
        static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
        return CAIRO_STATUS_SUCCESS;
      },
      &png);
  // The compressed-image builder takes a signed 32-bit length, so anything larger than INT32_MAX
  // is refused.
  if (status != CAIRO_STATUS_SUCCESS || png.size() > static_cast<size_t>(INT32_MAX)) throw std::bad_alloc();
  U_PSEUDO_OBJ* compressed = Uemf().U_PMF_COMPRESSEDIMAGE_set(static_cast<int32_t>(png.size()), png.data());
  // The bitmap header takes its size from the surface, with stride 0, 32bpp ARGB and the
  // compressed data type.
  const U_PMF_BITMAP header{cairo_image_surface_get_width(surface), cairo_image_surface_get_height(surface), 0,
                            U_PF_32bppARGB, U_BDT_Compressed};
  U_PSEUDO_OBJ* bitmap = compressed ? Uemf().U_PMF_BITMAP_set(&header, compressed) : nullptr;
  U_PSEUDO_OBJ* image = bitmap ? Uemf().U_PMF_IMAGE_set(kGraphicsVersion, bitmap) : nullptr;
  Uemf().U_PO_free(&compressed);
  Uemf().U_PO_free(&bitmap);
  if (!image) throw std::bad_alloc();
  U_PSEUDO_OBJ* imageObject = Uemf().U_PMR_OBJECT_PO_set(kImageObject, image);
  Uemf().U_PO_free(&image);
  std::string records = Take(imageObject);
  // Clamp wrap mode goes into slot 3, and the draw record below refers to that slot.
  U_PSEUDO_OBJ* attributes = Uemf().U_PMF_IMAGEATTRIBUTES_set(kGraphicsVersion, U_WM_Clamp, 0, 0);
  U_PSEUDO_OBJ* attributesObject = attributes ? Uemf().U_PMR_OBJECT_PO_set(kAttributesObject, attributes) : nullptr;
  Uemf().U_PO_free(&attributes);
  records += Take(attributesObject);
  // The three given points become the record's destination points; source selects the pixel area
  // of the image.
  const U_PMF_POINTF corners[3] = {{points[0].X, points[0].Y}, {points[1].X, points[1].Y}, {points[2].X, points[2].Y}};
  U_PSEUDO_OBJ* rect = Uemf().U_PMF_RECTF4_set(source.X, source.Y, source.Width, source.Height);
  U_PSEUDO_OBJ* pts = Uemf().U_PMF_POINTF_set(3, corners);
  U_PSEUDO_OBJ* draw = rect && pts ? Uemf().U_PMR_DRAWIMAGEPOINTS_set(kImageObject, U_FILTER_IGNORE, kAttributesObject,
                                                                      U_UT_Pixel, rect, pts)
                                   : nullptr;
  Uemf().U_PO_free(&rect);
  Uemf().U_PO_free(&pts);
  records += Take(draw);
  Append(records);
}

GpStatus MetafileRecorder::Finish() {
  // Only the first call writes. finished_ is set before the work, so after a failed write a second
  // call still returns Ok and later Appends are ignored.
  if (finished_) return Ok;
  finished_ = true;
  return Guarded([&] {
    // Records of EMF+ travel in EMF comments.
    auto comment = [](const std::string& records) {
      // Each comment's data starts with the 4-byte EMF+ identifier in host byte order, followed by
      // the EMF+ records.
      std::string data(4, '\0');
      const uint32_t id = U_EMR_COMMENT_EMFPLUSRECORD;
      std::memcpy(data.data(), &id, 4);
      data += records;
      return TakeRecord(Uemf().U_EMRCOMMENT_set(static_cast<U_CBDATA>(data.size()), data.data()));
    };
    // Sizes are rounded up, and bounds are inclusive: width 100.2 gives 101, so bounds run 0..100.
    // The frame is in hundredths of a millimetre: 101 px at 96 dpi is 101 * 2540 / 96 = 2672.29,
    // recorded as 2672.
    const int32_t w = static_cast<int32_t>(std::ceil(frame_.Width)), h = static_cast<int32_t>(std::ceil(frame_.Height));
    const U_RECTL bounds{0, 0, std::max(w - 1, 0), std::max(h - 1, 0)};
    const U_RECTL frame{0, 0, static_cast<int32_t>(std::lround(w * 2540.0 / dpiX_)),
                        static_cast<int32_t>(std::lround(h * 2540.0 / dpiY_))};
    const U_SIZEL device{std::max(w, 1), std::max(h, 1)};
    // Millimetre size is at least 1: 101 px at 96 dpi is 26.72, recorded as 27.
    const U_SIZEL millimetres{std::max(1, static_cast<int32_t>(std::lround(w * 25.4 / dpiX_))),
                              std::max(1, static_cast<int32_t>(std::lround(h * 25.4 / dpiY_)))};
    std::string out = TakeRecord(Uemf().U_EMRHEADER_set(bounds, frame, nullptr, 0, nullptr, device, millimetres, 0));
    U_PSEUDO_OBJ* version = Uemf().U_PMF_GRAPHICSVERSION_set(2);
    // The EMF+ header is marked dual only for EmfTypeEmfPlusDual and carries the rounded dpi.
    U_PSEUDO_OBJ* header = version ? Uemf().U_PMR_HEADER_set(type_ == EmfTypeEmfPlusDual, 1, version,
                                                             static_cast<uint32_t>(std::lround(dpiX_)),
                                                             static_cast<uint32_t>(std::lround(dpiY_)))
                                   : nullptr;
    Uemf().U_PO_free(&version);
    out += comment(Take(header));
    // Starts the count at the EMF header plus the EMF+ header comment. Each body chunk adds one,
    // and the closing pair adds two more.
    uint32_t records = 2;
    // Comments stay well below the record size limit.
    constexpr size_t kChunk = 1 << 20;
    size_t pos = 0;
    // Each chunk takes whole records up to kChunk bytes past pos, but always at least one record.
    // Take records of 600, 600 and 200 KiB: chunk one holds only the first, because the second
    // would end at 1200 KiB; chunk two holds the other two, ending at 1400 KiB within its 1624 KiB
    // limit.
    while (pos < body_.size()) {
      size_t end = std::min(body_.size(), pos + kChunk);
      // Split only between EMF+ records (each starts with its size at offset 4).
      size_t cut = pos;
      while (cut < body_.size()) {
        uint32_t size;
        std::memcpy(&size, body_.data() + cut + 4, 4);
        if (cut + size > end && cut > pos) break;
        cut += size;
      }
      end = cut;
      out += comment(body_.substr(pos, end - pos));
      ++records;
      pos = end;
    }
    out += comment(Take(Uemf().U_PMR_ENDOFFILE_set()));
    EMFTRACK track{};
    out += TakeRecord(Uemf().U_EMREOF_set(0, nullptr, &track));
    records += 2;
    // The header is patched once the whole file is assembled, because only then are the total size
    // and record count known.
    auto* emfHeader = reinterpret_cast<U_EMRHEADER*>(out.data());
    emfHeader->nBytes = static_cast<uint32_t>(out.size());
    emfHeader->nRecords = records;
    emfHeader->nHandles = 1;
    if (stream_) {
      size_t done = 0;
      // Each Write takes a 32-bit count, so the data goes in pieces of at most 1 GiB. A partial
      // write continues where it stopped, while a failed call or a zero-byte write gives
      // Win32Error.
      while (done < out.size()) {
        uint32_t written = 0;
        const uint32_t n = static_cast<uint32_t>(std::min<size_t>(out.size() - done, 1u << 30));
        if (FAILED(stream_->Write(out.data() + done, n, &written)) || written == 0) return Win32Error;
        done += written;
      }
      return Ok;
    }
    // With no stream, the file is created with fmCreate, and any Exception while opening or
    // writing becomes Win32Error.
    try {
      TFileStream file(fileName_, fmCreate);
      file.Write(out.data(), static_cast<int64_t>(out.size()));
    } catch (const Exception&) {
      return Win32Error;
    }
    return Ok;
  });
}

namespace {

GpStatus Record(IStream* stream, const WCHAR* fileName, HDC referenceHdc, EmfType type, const GpRectF* frameRect,
                MetafileFrameUnit frameUnit, GpMetafile** metafile) {
  GDIP_CHECK(frameRect && metafile && (stream || fileName));
  // Only EMF+-only and dual recordings are accepted.
  if (type != EmfTypeEmfPlusOnly && type != EmfTypeEmfPlusDual) return NotImplemented;
  if (!UemfLibrary()) return Win32Error;  // the record writer cannot be loaded
  // Without a reference HDC, both axes assume 96 dpi.
  const REAL dpiX = referenceHdc ? static_cast<REAL>(referenceHdc->LogPixelsX) : 96;
  const REAL dpiY = referenceHdc ? static_cast<REAL>(referenceHdc->LogPixelsY) : 96;
  double sx = 1, sy = 1;
  // sx and sy convert frame units to pixels. For example, 50 mm at 96 dpi is 50 * 96 / 25.4 =
  // 188.98 px, and Document units count 300 per inch.
  switch (frameUnit) {
    case MetafileFrameUnitPixel: break;
    case MetafileFrameUnitPoint: sx = dpiX / 72.0, sy = dpiY / 72.0; break;
    case MetafileFrameUnitInch: sx = dpiX, sy = dpiY; break;
    case MetafileFrameUnitDocument: sx = dpiX / 300.0, sy = dpiY / 300.0; break;
    case MetafileFrameUnitMillimeter: sx = dpiX / 25.4, sy = dpiY / 25.4; break;
    case MetafileFrameUnitGdi: sx = dpiX / 2540.0, sy = dpiY / 2540.0; break;
    default: return InvalidParameter;
  }
  const double w = frameRect->Width * sx, h = frameRect->Height * sy;
  // Either side must be finite, positive and no more than 32767 pixels.
  if (!std::isfinite(w) || !std::isfinite(h) || w <= 0 || h <= 0 || w > 0x7FFF || h > 0x7FFF) return InvalidParameter;
  // The image reaches the caller through release only after the recorder is fully built, so a
  // throw leaves *metafile untouched. The frame is kept as a pixel size at origin 0, 0.
  return Guarded([&] {
    auto image = std::make_unique<GpImage>();
    image->rawFormat = GUID{0xB96B3CAC, 0x0728, 0x11D3, {0x9D, 0x7B, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}};
    image->dpiX = dpiX;
    image->dpiY = dpiY;
    // Stream recordings get an empty file name, since Finish then writes to the stream.
    image->recorder = std::make_unique<MetafileRecorder>(stream, fileName ? std::u16string(fileName) : u"", type,
                                                         GpRectF{0, 0, static_cast<REAL>(w), static_cast<REAL>(h)},
                                                         dpiX, dpiY);
    *metafile = image.release();
    return Ok;
  });
}

}  // namespace

GpStatus GdipRecordMetafileFileName(const WCHAR* fileName, HDC referenceHdc, EmfType type, const GpRectF* frameRect,
                                    MetafileFrameUnit frameUnit, const WCHAR*, GpMetafile** metafile) {
  // Each entry point checks its own target before delegating; Record then checks the rest.
  GDIP_CHECK(fileName);
  return Record(nullptr, fileName, referenceHdc, type, frameRect, frameUnit, metafile);
}

GpStatus GdipRecordMetafileStream(IStream* stream, HDC referenceHdc, EmfType type, const GpRectF* frameRect,
                                  MetafileFrameUnit frameUnit, const WCHAR*, GpMetafile** metafile) {
  // The stream is passed with a null file name, so Record stores the stream and Finish writes
  // there.
  GDIP_CHECK(stream);
  return Record(stream, nullptr, referenceHdc, type, frameRect, frameUnit, metafile);
}
