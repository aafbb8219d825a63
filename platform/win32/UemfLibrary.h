// libUEMF, which writes the records of metafile device contexts and of
// EMF+, loaded when a metafile is first recorded rather than linked: most
// drawing never records one. Its entry points are called through this
// table, typed by its own declarations.
#pragma once

#include <uemf.h>
#include <upmf.h>
#include <uwmf.h>

#include "Modules.h"

#define CORVAN_UEMF_ENTRY_POINTS(ENTRY) \
  ENTRY(U_EMRBEGINPATH_set) ENTRY(U_EMRCLOSEFIGURE_set) ENTRY(U_EMRCOMMENT_set) \
  ENTRY(U_EMRCREATEBRUSHINDIRECT_set) ENTRY(U_EMRCREATEPEN_set) ENTRY(U_EMRDELETEOBJECT_set) \
  ENTRY(U_EMRENDPATH_set) ENTRY(U_EMREOF_set) ENTRY(U_EMREXTCREATEPEN_set) ENTRY(U_EMRFILLPATH_set) \
  ENTRY(U_EMRHEADER_set) ENTRY(U_EMRLINETO_set) ENTRY(U_EMRMOVETOEX_set) ENTRY(U_EMRPOLYBEZIERTO_set) \
  ENTRY(U_EMRSELECTOBJECT_set) ENTRY(U_EMRSETPOLYFILLMODE_set) ENTRY(U_EMRSTRETCHDIBITS_set) \
  ENTRY(U_EMRSTROKEANDFILLPATH_set) ENTRY(U_EMRSTROKEPATH_set) ENTRY(U_PEN_set) ENTRY(U_PMF_ARGB_set) \
  ENTRY(U_PMF_BITMAP_set) ENTRY(U_PMF_BRUSH_set) ENTRY(U_PMF_COMPRESSEDIMAGE_set) ENTRY(U_PMF_GRAPHICSVERSION_set) \
  ENTRY(U_PMF_IMAGEATTRIBUTES_set) ENTRY(U_PMF_IMAGE_set) ENTRY(U_PMF_PATHPOINTTYPE_set) ENTRY(U_PMF_PATH_set) \
  ENTRY(U_PMF_PENDATA_set) ENTRY(U_PMF_PEN_set) ENTRY(U_PMF_POINTF_set) ENTRY(U_PMF_RECTF4_set) \
  ENTRY(U_PMF_REGIONNODECHILDNODES_set) ENTRY(U_PMF_REGIONNODEPATH_set) ENTRY(U_PMF_REGIONNODE_set) \
  ENTRY(U_PMF_REGION_set) ENTRY(U_PMF_SOLIDBRUSHDATA_set) ENTRY(U_PMR_CLEAR_set) ENTRY(U_PMR_DRAWIMAGEPOINTS_set) \
  ENTRY(U_PMR_DRAWPATH_set) ENTRY(U_PMR_ENDOFFILE_set) ENTRY(U_PMR_FILLPATH_set) ENTRY(U_PMR_HEADER_set) \
  ENTRY(U_PMR_OBJECT_PO_set) ENTRY(U_PMR_RESETCLIP_set) ENTRY(U_PMR_SETCLIPPATH_set) \
  ENTRY(U_PMR_SETCLIPREGION_set) ENTRY(U_PO_free) ENTRY(U_WLOGBRUSH_set) ENTRY(U_WMRCREATEBRUSHINDIRECT_set) \
  ENTRY(U_WMRCREATEPENINDIRECT_set) ENTRY(U_WMRDELETEOBJECT_set) ENTRY(U_WMREOF_set) ENTRY(U_WMRLINETO_set) \
  ENTRY(U_WMRMOVETO_set) ENTRY(U_WMRPOLYGON_set) ENTRY(U_WMRPOLYLINE_set) ENTRY(U_WMRPOLYPOLYGON_set) \
  ENTRY(U_WMRSELECTOBJECT_set) ENTRY(U_WMRSETMAPMODE_set) ENTRY(U_WMRSETPOLYFILLMODE_set) \
  ENTRY(U_WMRSETWINDOWEXT_set) ENTRY(U_WMRSETWINDOWORG_set) ENTRY(U_WMRSTRETCHDIB_set) ENTRY(bitmapinfo_set) \
  ENTRY(bitmapinfoheader_set) ENTRY(colorref3_set) ENTRY(extlogpen_set) ENTRY(logbrush_set) ENTRY(logpen_set)

struct TUemfLibrary {
  CORVAN_UEMF_ENTRY_POINTS(CORVAN_RUN_TIME_POINTER)
};

// The loaded library, or null when it cannot be loaded (no metafile can be
// recorded then).
inline const TUemfLibrary* UemfLibrary() {
  return RunTimeTable<TUemfLibrary>("libuemf.so.0", [](TRunTimeLibrary& library, TUemfLibrary& table) {
    CORVAN_UEMF_ENTRY_POINTS(CORVAN_RUN_TIME_RESOLVE)
  });
}

// The library where a recorder exists, which only happens once it loaded.
inline const TUemfLibrary& Uemf() { return *UemfLibrary(); }
