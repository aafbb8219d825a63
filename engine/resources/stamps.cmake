# The fourteen standard rubber-stamp pictures, drawn from DejaVu Sans Bold.
set(CORVAN_DEJAVU_SANS_BOLD /usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf)

corvan_add_resource(StampDrawings
  COMMAND Python3::Interpreter "${PROJECT_SOURCE_DIR}/tools/gen_stamps.py" "${CORVAN_DEJAVU_SANS_BOLD}"
  DEPENDS "${PROJECT_SOURCE_DIR}/tools/gen_stamps.py" "${CORVAN_DEJAVU_SANS_BOLD}")
