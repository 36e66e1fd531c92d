// Putting the drawn ideographs back into a PDF's ToUnicode maps.
#include "pdftextmap.h"

#include <QFont>
#include <QFontDatabase>
#include <QHash>
#include <QRawFont>

namespace {

constexpr ushort FirstRadical = 0x2E80;
constexpr ushort LastRadical = 0x2FDF;
// The unified ideographs, their extension A first.
constexpr ushort FirstIdeograph = 0x3400;
constexpr ushort LastIdeograph = 0x9FFF;

bool isRadical(ushort c)
{
    return c >= FirstRadical && c <= LastRadical;
}

quint32 glyphOf(const QRawFont &font, ushort c)
{
    const QVector<quint32> glyphs = font.glyphIndexesForString(QString(QChar(c)));
    return glyphs.isEmpty() ? 0 : glyphs.first();
}

// Radical -> the ideograph a font draws with the same glyph, from the first
// family that has both; Unicode's own compatibility ideograph where no
// family has the radical.
QHash<ushort, ushort> radicalMap(const QStringList &families)
{
    QHash<ushort, ushort> map;
    QString ideographs;
    for (ushort c = FirstIdeograph; c <= LastIdeograph; ++c)
        ideographs += QChar(c);
    const QStringList installed = QFontDatabase().families();
    for (const QString &family : families) {
        if (!installed.contains(family, Qt::CaseInsensitive))
            continue;
        const QRawFont font = QRawFont::fromFont(QFont(family));
        QHash<quint32, ushort> radicalByGlyph;
        for (ushort r = FirstRadical; r <= LastRadical; ++r) {
            // The writer names a shared glyph by its lowest code point.
            const quint32 glyph = glyphOf(font, r);
            if (glyph && !radicalByGlyph.contains(glyph) && !map.contains(r))
                radicalByGlyph.insert(glyph, r);
        }
        if (radicalByGlyph.isEmpty())
            continue;
        const QVector<quint32> glyphs = font.glyphIndexesForString(ideographs);
        for (int i = 0; i < glyphs.size() && i < ideographs.size(); ++i) {
            const ushort r = radicalByGlyph.value(glyphs.at(i));
            if (r && !map.contains(r))
                map.insert(r, ideographs.at(i).unicode());
        }
    }
    for (ushort r = FirstRadical; r <= LastRadical; ++r) {
        const QString ideograph = QString(QChar(r)).normalized(QString::NormalizationForm_KC);
        if (!map.contains(r) && ideograph.size() == 1 && ideograph.at(0) != QChar(r))
            map.insert(r, ideograph.at(0).unicode());
    }
    return map;
}

// The map for the families, worked out once: it reads every ideograph's
// glyph.
const QHash<ushort, ushort> &cachedRadicalMap(const QStringList &families)
{
    static QHash<QStringList, QHash<ushort, ushort>> maps;
    auto it = maps.find(families);
    if (it == maps.end())
        it = maps.insert(families, radicalMap(families));
    return *it;
}

// Rewrites the four hex digits at `at` when they name a radical of the map.
void mendEntry(QByteArray &pdf, int at, const QHash<ushort, ushort> &map)
{
    bool ok = false;
    const ushort code = ushort(pdf.mid(at, 4).toUShort(&ok, 16));
    if (!ok || !isRadical(code) || !map.contains(code))
        return;
    const QByteArray hex = QByteArray::number(map.value(code), 16).toUpper().rightJustified(4, '0');
    pdf.replace(at, 4, hex);
}

// The hex strings of a line of a bfchar or bfrange section: where each
// starts and how many digits it has.
QVector<QPair<int, int>> hexStrings(const QByteArray &pdf, int from, int to)
{
    QVector<QPair<int, int>> strings;
    for (int i = pdf.indexOf('<', from); i >= 0 && i < to; i = pdf.indexOf('<', i + 1)) {
        const int end = pdf.indexOf('>', i);
        if (end < 0 || end > to)
            break;
        strings.append({i + 1, end - i - 1});
        i = end;
    }
    return strings;
}

// The destinations of one section's lines: a bfchar line maps a source to
// one destination; a bfrange line "<lo> <hi> <dst>" maps a single source
// when lo equals hi (a run of several is left: its destinations count up
// from dst), and "<lo> <hi> [<d1> <d2> ...]" maps each source of the range.
void mendSection(QByteArray &pdf, int from, int to, bool ranges, const QHash<ushort, ushort> &map)
{
    int line = from;
    while (line < to) {
        int end = pdf.indexOf('\n', line);
        if (end < 0 || end > to)
            end = to;
        const QVector<QPair<int, int>> strings = hexStrings(pdf, line, end);
        const auto destination = [&](int index) {
            if (strings.at(index).second == 4)
                mendEntry(pdf, strings.at(index).first, map);
        };
        if (!ranges && strings.size() == 2) {
            destination(1);
        } else if (ranges && strings.size() >= 3) {
            const bool array = pdf.indexOf('[', line) >= 0 && pdf.indexOf('[', line) < end;
            if (array)
                for (int i = 2; i < strings.size(); ++i)
                    destination(i);
            else if (pdf.mid(strings.at(0).first, strings.at(0).second) ==
                     pdf.mid(strings.at(1).first, strings.at(1).second))
                destination(2);
        }
        line = end + 1;
    }
}

} // namespace

QByteArray mendPdfTextMap(const QByteArray &pdf, const QStringList &families)
{
    const QHash<ushort, ushort> &map = cachedRadicalMap(families);
    if (map.isEmpty())
        return pdf;
    QByteArray mended = pdf;
    const struct
    {
        const char *begin;
        const char *end;
        bool ranges;
    } sections[] = {{"beginbfchar", "endbfchar", false}, {"beginbfrange", "endbfrange", true}};
    for (int cmap = mended.indexOf("begincmap"); cmap >= 0;
         cmap = mended.indexOf("begincmap", cmap + 1)) {
        const int cmapEnd = mended.indexOf("endcmap", cmap);
        if (cmapEnd < 0)
            break;
        for (const auto &section : sections) {
            for (int at = mended.indexOf(section.begin, cmap); at >= 0 && at < cmapEnd;
                 at = mended.indexOf(section.begin, at + 1)) {
                const int end = mended.indexOf(section.end, at);
                if (end < 0 || end > cmapEnd)
                    break;
                mendSection(mended, at + int(qstrlen(section.begin)), end, section.ranges, map);
            }
        }
    }
    return mended;
}
