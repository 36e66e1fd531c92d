// The two HTML documents of the measurement panes, and the update of the
// regular one in place.
#include "measurementviews.h"

#include "texts/languagestate.h"
#include "texts/translationcatalogue.h"

#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>

#include <iterator>

namespace {

const char regularHead[] =
    "<html><head><style>"
    "table { border-collapse: collapse; font-family: Consolas, Courier New; font-size: 9pt; "
    "width: 100%; }"
    "th, td { border: 1px solid #ccc; padding: 4px; text-align: right; }"
    "th { background-color: #e0e0e0; text-align: center; font-weight: bold; }"
    ".phase-title { background-color: #f5f5f5; text-align: center; font-weight: bold; }"
    ".sum { background-color: #f0f8ff; font-weight: bold; }"
    ".value { font-family: Consolas, 'Courier New', monospace; }"
    "table.regtable { table-layout: fixed; }"
    "</style></head><body>";

const char energyHead[] =
    "<html><head><style>"
    "table { border-collapse: collapse; font-family: Consolas, Courier New; font-size: 9pt; }"
    "th, td { border: 1px solid #ccc; padding: 4px; text-align: right; }"
    "th { background-color: #e0e0e0; text-align: center; }"
    ".sum { background-color: #f8f8f8; font-weight: bold; }"
    "</style></head><body>";

const char tail[] = "</table></body></html>";

// A section of the regular document: its title, headers and the kinds of
// quantity whose three phase values and average or total fill its rows. The
// frequency row has no phase values.
struct RegularSection
{
    const char *title;
    const char *headers[5];
    QuantityKind kinds[3];
    int rowCount;
};

const RegularSection regularSections[] = {
    {"三相电压与电流",
     {"参数", "A相", "B相", "C相", "平均"},
     {QuantityKind::Current, QuantityKind::PhaseVoltage, QuantityKind::LineVoltage},
     3},
    {"三相功率",
     {"功率类型", "A相", "B相", "C相", "总计"},
     {QuantityKind::ActivePower, QuantityKind::ReactivePower, QuantityKind::ApparentPower},
     3},
    {"功率因数与频率",
     {"参数", "A相", "B相", "C相", "总计"},
     {QuantityKind::PowerFactor, QuantityKind::Frequency},
     2},
};

// Line-voltage cells carry the name of their pair under the value.
const char *const linePairs[3] = {"AB", "BC", "CA"};

QString valueOf(const MeasurementMap &data, QuantityKind kind, Phase phase)
{
    const MeasuredQuantity *quantity = findQuantity(kind, phase);
    return quantity ? formatQuantity(data, *quantity) : QString();
}

// The texts of a row's three phase cells and its average or total cell.
// The frequency row has no phase values: its phase cells stay empty.
struct RowTexts
{
    QString cells[4];
};

RowTexts regularRowTexts(QuantityKind kind, const MeasurementMap &data)
{
    RowTexts texts;
    if (kind == QuantityKind::Frequency) {
        texts.cells[3] = valueOf(data, kind, Phase::None);
        return texts;
    }
    const bool lineVoltage = kind == QuantityKind::LineVoltage;
    const Phase phases[3] = {lineVoltage ? Phase::AB : Phase::A, lineVoltage ? Phase::BC : Phase::B,
                             lineVoltage ? Phase::CA : Phase::C};
    for (int i = 0; i < 3; ++i)
        texts.cells[i] = valueOf(data, kind, phases[i]);
    texts.cells[3] = valueOf(data, kind, Phase::Aggregate);
    return texts;
}

QString regularRowHtml(QuantityKind kind, const MeasurementMap &data)
{
    QString html = QStringLiteral("<tr><td><b>") + translateText(kindLabel(kind)) +
                   QStringLiteral("</b></td>");
    const RowTexts texts = regularRowTexts(kind, data);
    if (kind == QuantityKind::Frequency) {
        html += QStringLiteral("<td></td><td></td><td></td>");
    } else {
        const bool lineVoltage = kind == QuantityKind::LineVoltage;
        for (int i = 0; i < 3; ++i) {
            if (lineVoltage)
                html += QStringLiteral("<td class='value'>%1<br><small>(%2)</small></td>")
                            .arg(texts.cells[i], QLatin1String(linePairs[i]));
            else
                html += QStringLiteral("<td class='value'>%1</td>").arg(texts.cells[i]);
        }
    }
    html += QStringLiteral("<td class='value sum'>%1</td>").arg(texts.cells[3]);
    html += QStringLiteral("</tr>");
    return html;
}

// The tables of a regular document, one per section, or an empty list when
// the document is not shaped like one.
QList<QTextTable *> regularTables(QTextDocument *document)
{
    QList<QTextTable *> tables;
    for (QTextFrame *frame : document->rootFrame()->childFrames()) {
        auto *table = qobject_cast<QTextTable *>(frame);
        if (!table)
            return {};
        tables << table;
    }
    if (tables.size() != int(std::size(regularSections)))
        return {};
    for (int s = 0; s < tables.size(); ++s) {
        if (tables[s]->columns() != 5 || tables[s]->rows() != regularSections[s].rowCount + 1)
            return {};
    }
    return tables;
}

// The value a cell shows: its first line (a line-voltage cell goes on below
// its value with the pair name).
QString cellValue(QTextTable *table, int row, int column)
{
    const QTextCursor cell = table->cellAt(row, column).firstCursorPosition();
    const QString text = cell.block().text();
    const int start = cell.positionInBlock();
    int end = text.indexOf(QChar::LineSeparator, start);
    if (end < 0)
        end = text.size();
    return text.mid(start, end - start);
}

} // namespace

QString buildRegularDataHtml(const MeasurementMap &data)
{
    QString html = QLatin1String(regularHead);
    html += QStringLiteral("<h3>") + translateText("常规参数数据") + QStringLiteral("</h3>");

    bool first = true;
    for (const RegularSection &section : regularSections) {
        // The last section's table is closed by the document tail.
        if (!first)
            html += QStringLiteral("</table>");
        first = false;

        html += QStringLiteral("<h4>") + translateText(section.title) + QStringLiteral("</h4>");
        html += QStringLiteral("<table class='regtable'>");
        html += QStringLiteral("<colgroup><col width='90'><col width='74'><col width='74'>"
                               "<col width='74'><col width='74'></colgroup>");
        html += QStringLiteral("<tr>");
        for (const char *header : section.headers)
            html += QStringLiteral("<th>") + translateText(header) + QStringLiteral("</th>");
        html += QStringLiteral("</tr>");
        for (int i = 0; i < section.rowCount; ++i)
            html += regularRowHtml(section.kinds[i], data);
    }
    html += QLatin1String(tail);
    return html;
}

QString buildEnergyDataHtml(const MeasurementMap &data)
{
    QString html = QLatin1String(energyHead);
    html += QStringLiteral("<h3>") + translateText("电能数据 (kWh)") + QStringLiteral("</h3>");
    html += QStringLiteral("<table>");
    html += QStringLiteral("<tr><th>") + translateText("序号") + QStringLiteral("</th><th>") +
            translateText("电能参数") + QStringLiteral("</th><th>") + translateText("数值") +
            QStringLiteral("</th></tr>");

    const QVector<MeasuredQuantity> &energies = energyQuantities();
    for (int i = 0; i < energies.size(); ++i) {
        html += QStringLiteral("<tr>");
        html += QStringLiteral("<td align='center'>%1</td>").arg(i + 1);
        html +=
            QStringLiteral("<td>") + translateText(energies.at(i).label) + QStringLiteral("</td>");
        html += QStringLiteral("<td>%1</td>").arg(formatQuantity(data, energies.at(i)));
        html += QStringLiteral("</tr>");
    }
    html += QLatin1String(tail);
    return html;
}

bool refreshRegularDocument(QTextDocument *document, const MeasurementMap &data)
{
    const QList<QTextTable *> tables = regularTables(document);
    if (tables.isEmpty())
        return false;

    // The cells to rewrite, all found before the first is touched.
    struct CellEdit
    {
        QTextTable *table;
        int row;
        int column;
        QString text;
    };
    QVector<CellEdit> edits;
    for (int s = 0; s < tables.size(); ++s) {
        const RegularSection &section = regularSections[s];
        for (int row = 0; row < section.rowCount; ++row) {
            const RowTexts texts = regularRowTexts(section.kinds[row], data);
            for (int column = 0; column < 4; ++column) {
                const QString &text = texts.cells[column];
                if (text.isEmpty())
                    continue;
                const QString shown = cellValue(tables[s], row + 1, column + 1);
                // A value cell is never empty; one that is belongs to another document.
                if (shown.isEmpty())
                    return false;
                if (shown != text)
                    edits.append({tables[s], row + 1, column + 1, text});
            }
        }
    }
    if (edits.isEmpty())
        return true;

    // A read-only pane has no use for undo steps, and they would pile up.
    document->setUndoRedoEnabled(false);
    QTextCursor edit(document);
    // One edit block: the layout runs once, after the last cell.
    edit.beginEditBlock();
    for (const CellEdit &e : edits) {
        QTextCursor cell = e.table->cellAt(e.row, e.column).firstCursorPosition();
        const int length = cellValue(e.table, e.row, e.column).size();
        // The value's own format, taken from its first character.
        QTextCursor first = cell;
        first.movePosition(QTextCursor::NextCharacter);
        const QTextCharFormat format = first.charFormat();
        cell.movePosition(QTextCursor::NextCharacter, QTextCursor::KeepAnchor, length);
        cell.insertText(e.text, format);
    }
    edit.endEditBlock();
    return true;
}
