// Mends the text a PDF from Qt 5's writer gives back when copied or searched.
// The writer maps each glyph of an embedded font back to the lowest code
// point the font draws with it; CJK fonts share one glyph between many common
// ideographs and their look-alike radicals (一 U+4E00 and ⼀ U+2F00, 页 U+9875
// and ⻚ U+2EDA), so a Chinese page reads right but copies as radicals.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// The PDF with every ToUnicode entry that names a radical (U+2E80 to U+2FDF)
// turned into the ideograph the first of the families draws with the same
// glyph (or, where none has the radical, Unicode's compatibility ideograph
// of it). A radical drawn as itself is taken for its ideograph too: the PDF
// keeps the glyph alone, and the ideograph is by far the likelier. Entries
// are rewritten in place with as many bytes, so the file's offsets hold.
QByteArray mendPdfTextMap(const QByteArray &pdf, const QStringList &families);
