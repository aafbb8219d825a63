# Glyph list, standard-font metrics and the Dingbats stand-in font.
set(CORVAN_URW_AFM_DIR /usr/share/fonts/type1/urw-base35)
set(CORVAN_URW_DINGBATS /usr/share/fonts/opentype/urw-base35/D050000L.otf)

corvan_add_resource(GlyphList
  COMMAND Python3::Interpreter "${PROJECT_SOURCE_DIR}/tools/gen_glyphlist.py"
  DEPENDS "${PROJECT_SOURCE_DIR}/tools/gen_glyphlist.py")

set(latin_table "${PROJECT_SOURCE_DIR}/engine/fonts/CorvanPDFLibraryFontConst_Latin.cpp")
file(GLOB urw_afm_files "${CORVAN_URW_AFM_DIR}/*.afm")
corvan_add_resource(StandardFontMetrics
  COMMAND Python3::Interpreter "${PROJECT_SOURCE_DIR}/tools/gen_standard_metrics.py"
          "${latin_table}" "${CORVAN_URW_AFM_DIR}"
  DEPENDS "${PROJECT_SOURCE_DIR}/tools/gen_standard_metrics.py" "${latin_table}" ${urw_afm_files})

corvan_add_resource(DingbatsFont
  COMMAND Python3::Interpreter "${PROJECT_SOURCE_DIR}/tools/gen_dingbats_font.py" "${CORVAN_URW_DINGBATS}"
  DEPENDS "${PROJECT_SOURCE_DIR}/tools/gen_dingbats_font.py" "${CORVAN_URW_DINGBATS}")
