# Glyph list and standard-font metrics. Nearly every document reads both,
# and they are small: they are stored as they are.
set(CORVAN_URW_AFM_DIR /usr/share/fonts/type1/urw-base35)

corvan_add_resource(GlyphList STORED
  COMMAND Python3::Interpreter "${PROJECT_SOURCE_DIR}/tools/gen_glyphlist.py"
  DEPENDS "${PROJECT_SOURCE_DIR}/tools/gen_glyphlist.py")

set(latin_table "${PROJECT_SOURCE_DIR}/engine/fonts/CorvanPDFLibraryFontConst_Latin.cpp")
file(GLOB urw_afm_files "${CORVAN_URW_AFM_DIR}/*.afm")
corvan_add_resource(StandardFontMetrics STORED
  COMMAND Python3::Interpreter "${PROJECT_SOURCE_DIR}/tools/gen_standard_metrics.py"
          "${latin_table}" "${CORVAN_URW_AFM_DIR}"
  DEPENDS "${PROJECT_SOURCE_DIR}/tools/gen_standard_metrics.py" "${latin_table}" ${urw_afm_files})

