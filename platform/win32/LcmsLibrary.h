// lcms2, which converts pictures with an embedded colour profile, loaded
// when a profile is first met rather than linked: most drawing never meets
// one, and a library linked in costs the start of every process. Its entry
// points are called through this table, typed by its own declarations.
#pragma once

#include <lcms2.h>

#include "Modules.h"

#define CORVAN_LCMS_ENTRY_POINTS(ENTRY)                                                                   \
  ENTRY(cmsCloseProfile) ENTRY(cmsCreateTransform) ENTRY(cmsCreate_sRGBProfile) ENTRY(cmsDeleteTransform) \
  ENTRY(cmsDoTransform) ENTRY(cmsEvalToneCurveFloat) ENTRY(cmsGetColorSpace) ENTRY(cmsGetPCS)             \
  ENTRY(cmsIsMatrixShaper) ENTRY(cmsIsTag) ENTRY(cmsOpenProfileFromMem) ENTRY(cmsReadTag)                 \
  ENTRY(cmsSetLogErrorHandler)

struct TLcmsLibrary {
  CORVAN_LCMS_ENTRY_POINTS(CORVAN_RUN_TIME_POINTER)
};

// The loaded library, or null when it cannot be loaded (a picture is then
// drawn without its profile). Its error log is silenced once it loads: a
// profile it refuses is a picture drawn without it, not a message.
inline const TLcmsLibrary* Lcms() {
  return RunTimeTable<TLcmsLibrary>("liblcms2.so.2", [](TRunTimeLibrary& library, TLcmsLibrary& table) {
    CORVAN_LCMS_ENTRY_POINTS(CORVAN_RUN_TIME_RESOLVE)
    if (library.Complete()) table.cmsSetLogErrorHandler(nullptr);
  });
}
