# The predefined CMaps and the CID-to-Unicode tables of the four character
# collections, from the Adobe CMap files of poppler-data.
#
# CMap<11000 + p>: the CMap file named at position p (from 1) of this list,
# as published. The font unit's name list follows the same order.
# CIDToUnicode<11000 + code page>: CID -> Unicode of Adobe-Japan1 (932),
# Adobe-GB1 (936), Adobe-Korea1 (949) and Adobe-CNS1 (950), made by
# inverting the collection's UTF-32 CMap; kept uncompressed and read where
# they lie (252 KB in all, against 155 KB compressed).
set(CORVAN_CMAP_DIR /usr/share/poppler/cMap)
if(NOT IS_DIRECTORY "${CORVAN_CMAP_DIR}")
  message(FATAL_ERROR "The CMap files of poppler-data are missing (${CORVAN_CMAP_DIR})")
endif()

set(corvan_cmap_names
  78-EUC-H 78-EUC-V 78-H 78-RKSJ-H 78-RKSJ-V 78-V 78ms-RKSJ-H 78ms-RKSJ-V 83pv-RKSJ-H
  90ms-RKSJ-H 90ms-RKSJ-V 90msp-RKSJ-H 90msp-RKSJ-V 90pv-RKSJ-H 90pv-RKSJ-V Add-H
  Add-RKSJ-H Add-RKSJ-V Add-V Adobe-CNS1-0 Adobe-CNS1-1 Adobe-CNS1-2 Adobe-CNS1-3
  Adobe-CNS1-4 Adobe-CNS1-5 Adobe-CNS1-6 Adobe-GB1-0 Adobe-GB1-1 Adobe-GB1-2
  Adobe-GB1-3 Adobe-GB1-4 Adobe-GB1-5 Adobe-Japan1-0 Adobe-Japan1-1 Adobe-Japan1-2
  Adobe-Japan1-3 Adobe-Japan1-4 Adobe-Japan1-5 Adobe-Japan1-6 Adobe-Korea1-0
  Adobe-Korea1-1 Adobe-Korea1-2 B5-H B5-V B5pc-H B5pc-V CNS-EUC-H CNS-EUC-V CNS1-H
  CNS1-V CNS2-H CNS2-V ETen-B5-H ETen-B5-V ETenms-B5-H ETenms-B5-V ETHK-B5-H ETHK-B5-V
  EUC-H EUC-V Ext-H Ext-RKSJ-H Ext-RKSJ-V Ext-V GB-EUC-H GB-EUC-V GB-H GB-V GBK-EUC-H
  GBK-EUC-V GBK2K-H GBK2K-V GBKp-EUC-H GBKp-EUC-V GBpc-EUC-H GBpc-EUC-V GBT-EUC-H
  GBT-EUC-V GBT-H GBT-V GBTpc-EUC-H GBTpc-EUC-V H Hankaku Hiragana HKdla-B5-H
  HKdla-B5-V HKdlb-B5-H HKdlb-B5-V HKgccs-B5-H HKgccs-B5-V HKm314-B5-H HKm314-B5-V
  HKm471-B5-H HKm471-B5-V HKscs-B5-H HKscs-B5-V Identity-H Identity-V Katakana
  KSC-EUC-H KSC-EUC-V KSC-H KSC-Johab-H KSC-Johab-V KSC-V KSCms-UHC-H KSCms-UHC-HW-H
  KSCms-UHC-HW-V KSCms-UHC-V KSCpc-EUC-H KSCpc-EUC-V NWP-H NWP-V RKSJ-H RKSJ-V Roman
  UniCNS-UCS2-H UniCNS-UCS2-V UniCNS-UTF16-H UniCNS-UTF16-V UniCNS-UTF32-H
  UniCNS-UTF32-V UniCNS-UTF8-H UniCNS-UTF8-V UniGB-UCS2-H UniGB-UCS2-V UniGB-UTF16-H
  UniGB-UTF16-V UniGB-UTF32-H UniGB-UTF8-H UniGB-UTF8-V UniJIS-UCS2-H UniJIS-UCS2-HW-H
  UniJIS-UCS2-HW-V UniJIS-UCS2-V UniJIS-UTF16-H UniJIS-UTF16-V UniJIS-UTF32-H
  UniJIS-UTF32-V UniJIS-UTF8-H UniJIS-UTF8-V UniJIS2004-UTF16-H UniJIS2004-UTF16-V
  UniJIS2004-UTF32-H UniJIS2004-UTF32-V UniJIS2004-UTF8-H UniJIS2004-UTF8-V
  UniJISPro-UCS2-HW-V UniJISPro-UCS2-V UniJISPro-UTF8-V UniJISX0213-UTF32-H
  UniJISX0213-UTF32-V UniJISX02132004-UTF32-H UniJISX02132004-UTF32-V UniKS-UCS2-H
  UniKS-UCS2-V UniKS-UTF16-H UniKS-UTF16-V UniKS-UTF32-H UniKS-UTF32-V UniKS-UTF8-H
  UniKS-UTF8-V V WP-Symbol)

set(position 0)
foreach(name ${corvan_cmap_names})
  math(EXPR position "${position} + 1")
  math(EXPR id "11000 + ${position}")
  file(GLOB found "${CORVAN_CMAP_DIR}/${name}" "${CORVAN_CMAP_DIR}/*/${name}")
  list(LENGTH found hits)
  if(NOT hits EQUAL 1)
    message(FATAL_ERROR "CMap ${name}: expected one file in ${CORVAN_CMAP_DIR}, found ${hits}")
  endif()
  corvan_add_resource(CMap${id} COMMAND ${CMAKE_COMMAND} -E copy "${found}" DEPENDS "${found}")
endforeach()

set(CORVAN_CID_TO_UNICODE "${PROJECT_SOURCE_DIR}/tools/gen_cid_to_unicode.py")
# The horizontal and the vertical UTF-32 CMap of each collection: the
# vertical one names the CIDs of the vertical forms.
foreach(entry "932;Adobe-Japan1/UniJIS-UTF32;23058" "936;Adobe-GB1/UniGB-UTF32;65534"
              "949;Adobe-Korea1/UniKS-UTF32;18352" "950;Adobe-CNS1/UniCNS-UTF32;19088")
  list(GET entry 0 codepage)
  list(GET entry 1 file)
  list(GET entry 2 count)
  math(EXPR id "11000 + ${codepage}")
  set(horizontal "${CORVAN_CMAP_DIR}/${file}-H")
  set(vertical "${CORVAN_CMAP_DIR}/${file}-V")
  corvan_add_resource(CIDToUnicode${id} STORED
    COMMAND Python3::Interpreter "${CORVAN_CID_TO_UNICODE}" "${horizontal},${vertical}" ${count}
    DEPENDS "${horizontal}" "${vertical}" "${CORVAN_CID_TO_UNICODE}")
endforeach()
