// Reading and writing the small value types of Basic.h (RGB, RGBA, ARGB, RECT,
// MATRIX, CXFORM, CXFORMWITHALPHA). Bit-packed types start on a byte boundary
// and leave the reader/writer byte-aligned after them.
#pragma once

#include "engine/format/Basic.h"
#include "engine/format/ByteWriter.h"
#include "engine/format/Reader.h"

namespace engine::format {

Rgba read_rgb(Reader& r);
Rgba read_rgba(Reader& r);
Rgba read_argb(Reader& r);
Rect read_rect(Reader& r);
Matrix read_matrix(Reader& r);
CxForm read_cxform(Reader& r, bool with_alpha);

void write_rgb(ByteWriter& w, const Rgba& c);
void write_rgba(ByteWriter& w, const Rgba& c);
void write_argb(ByteWriter& w, const Rgba& c);
void write_rect(ByteWriter& w, const Rect& r);
void write_matrix(ByteWriter& w, const Matrix& m);
void write_cxform(ByteWriter& w, const CxForm& c, bool with_alpha);

} // namespace engine::format
