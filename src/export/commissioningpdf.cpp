// Laying out one meter's page of the commissioning report: who and where,
// what it is, what it holds against the site, what it measured, its energy
// baseline, how the reads went, and the wiring verdict with its phasors.
#include "commissioningpdf.h"

#include "pdftextmap.h"
#include "phasordiagram.h"
#include "phasorpicture.h"
#include "reportcanvas.h"
#include "wholefile.h"

#include "meter/checkthresholds.h"
#include "registermap/measuredquantity.h"
#include "texts/languagestate.h"

#include <QBuffer>
#include <QPainter>
#include <QPdfWriter>

namespace {

using Style = ReportCanvas::Style;

// Green for a match or an Ok verdict, amber for warnings, red for faults and differences, grey for
// anything not read and for secondary text.
const QColor GoodColor(0x2e, 0x7d, 0x32);
const QColor WarningColor(0xb2, 0x6a, 0x00);
const QColor BadColor(0xc6, 0x28, 0x28);
const QColor QuietColor(0x75, 0x75, 0x75);

// The size of the frame that holds the phasor diagram to the right of the wiring text.
constexpr double DiagramWidthMm = 64;
constexpr double DiagramHeightMm = 74;
// The phasor diagram's own measures are a screen's pixels.
constexpr double ScreenDpi = 96;
// This is measured in the scaled screen space, so 10 px comes to 10/96 inch, about 2.6 mm on
// paper.
constexpr int PhasorTextPixels = 10;

QString dateText(const QDateTime &date)
{
    // A fixed numeric format, the same whatever the display language.
    return date.toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

QString orDash(const QString &text)
{
    // Text that is empty or only whitespace shows as "-"; anything else is shown trimmed.
    return text.trimmed().isEmpty() ? QStringLiteral("-") : text.trimmed();
}

QColor severityColor(CheckSeverity severity)
{
    switch (severity) {
    case CheckSeverity::Ok:
        return GoodColor;
    case CheckSeverity::Warning:
        return WarningColor;
    case CheckSeverity::Fault:
        return BadColor;
    }
    // Reached only for a value outside the enum. The result is the same empty QColor that the
    // table colour callbacks return for cells left uncoloured.
    return QColor();
}

QColor stateColor(SettingComparison::State state)
{
    switch (state) {
    case SettingComparison::Matches:
        return GoodColor;
    case SettingComparison::Differs:
        return BadColor;
    case SettingComparison::NotRead:
        return QuietColor;
    }
    return QColor();
}

// What a page is about, as its footer and its document's title name it.
QString pageSubject(const CommissioningReport &report, const MeterReportPage &page)
{
    // For example, site "A", line "COM3" and address 5 with no name give "A · COM3 · (address 5)".
    // A name is added as a fourth part only when it is set.
    QStringList parts = {report.site, page.line, translateText("地址 %1").arg(page.address)};
    if (!page.name.isEmpty())
        parts << page.name;
    return parts.join(QStringLiteral(" · "));
}

// Called by the canvas for each page it lays out. The rule sits 1.5 mm above the text, which
// starts 7 mm below the page area, with the subject on the left and "page x of y" on the right.
void drawFooter(ReportCanvas &c, int pageNumber, int pageTotal, const QString &subject)
{
    const QRectF area = c.pageArea();
    const double top = area.bottom() + c.mm(7);
    c.paint().setPen(QPen(QColor(0xb8, 0xb8, 0xb8), c.mm(0.15)));
    c.paint().drawLine(QPointF(area.left(), top - c.mm(1.5)),
                       QPointF(area.right(), top - c.mm(1.5)));
    const QRectF line(area.left(), top, area.width(), c.mm(6));
    c.text(line, subject, Style::Small, Qt::AlignLeft | Qt::AlignTop, QuietColor);
    c.text(line, translateText("第 %1 页，共 %2 页").arg(pageNumber).arg(pageTotal), Style::Small,
           Qt::AlignRight | Qt::AlignTop, QuietColor);
}

void meterSection(ReportCanvas &c, const CommissioningReport &report, const MeterReportPage &page)
{
    c.title(translateText("调试报告"));
    c.pairs({{translateText("站点"), orDash(report.site)},
             {translateText("日期"), dateText(report.date)},
             {translateText("线路"), orDash(page.line)},
             {translateText("操作员"), orDash(report.operatorName)},
             {translateText("地址"), QString::number(page.address)},
             {translateText("名称"), orDash(page.name)},
             {translateText("位置"), orDash(page.location)}},
            2);

    c.heading(translateText("设备信息"));
    // A meter that did not answer gets its verdict in bold red. Any problem text is amber when the
    // meter answered and red when it did not.
    if (!page.answered)
        c.paragraph(reportVerdictText(page), Style::Strong, BadColor);
    if (!page.problem.isEmpty())
        c.paragraph(page.problem, Style::Body, page.answered ? WarningColor : BadColor);
    // An unread identity shows "not read" in all four fields. A read identity with one empty field
    // shows "-" there, so the two cases stay apart.
    const DeviceIdentity identity = page.identity.value_or(DeviceIdentity());
    const QString notRead = page.identity ? QString() : translateText("未读取");
    const auto field = [&](const QString &value) {
        return page.identity ? orDash(value) : notRead;
    };
    c.pairs({{translateText("型号"), field(identity.model)},
             {translateText("软件版本"), field(identity.software)},
             {translateText("硬件版本"), field(identity.hardware)},
             {translateText("规约版本"), field(identity.protocol)}},
            2);
}

void settingsSection(ReportCanvas &c, const MeterReportPage &page)
{
    c.heading(translateText("设置：应为与实际"));
    if (page.settings.isEmpty()) {
        c.paragraph(translateText("站点文件未要求任何设置"), Style::Body, QuietColor);
        return;
    }
    ReportTable table;
    table.widths = {0.34, 0.26, 0.26, 0.14};
    table.header = QStringList{translateText("设置项"), translateText("应为"),
                               translateText("现为"), translateText("状态")};
    for (const SettingComparison &s : page.settings)
        table.rows << QStringList{reportSettingLabel(s.key),
                                  reportSettingValueText(s.key, s.wanted),
                                  reportSettingValueText(s.key, s.held), settingStateText(s.state)};
    // The status column is coloured on every row. The held value is coloured only when it differs
    // or was not read, so matching values stay plain.
    table.color = [&page](int row, int column) {
        const SettingComparison::State state = page.settings.at(row).state;
        if (column == 3 || (column == 2 && state != SettingComparison::Matches))
            return stateColor(state);
        return QColor();
    };
    c.table(table);
}

// Quantities as label and value pairs, `columns` to a row, under a heading;
// "not read" when the block was not.
void quantitySection(ReportCanvas &c, const QString &heading,
                     const std::optional<MeasurementMap> &values,
                     const QVector<MeasuredQuantity> &quantities, int columns)
{
    c.heading(heading);
    // A block that was never read gets one grey line instead of a grid of blanks.
    if (!values) {
        c.paragraph(translateText("未读取"), Style::Body, QuietColor);
        return;
    }
    QList<QPair<QString, QString>> pairs;
    for (const MeasuredQuantity &q : quantities)
        pairs << qMakePair(translateText(q.label), formatQuantity(*values, q));
    c.pairs(pairs, columns);
}

// The diagram of the judged cycle in a frame. paintPhasors measures in a
// screen's pixels: the frame is scaled to them.
void phasorFrame(ReportCanvas &c, const QRectF &box, const MeterReportPage &page)
{
    // Default thresholds unless the page carries load power factors; any complaint from
    // setLoadPowerFactors is thrown away.
    CheckThresholds thresholds;
    QString unused;
    if (!page.loadPowerFactors.isEmpty())
        setLoadPowerFactors(thresholds, page.loadPowerFactors, unused);
    QPainter &painter = c.paint();
    painter.setPen(QPen(QColor(0xd8, 0xd8, 0xd8), c.mm(0.15)));
    painter.drawRect(box);
    c.text(box.adjusted(c.mm(1.5), c.mm(1), 0, 0), translateText("相量图"), Style::Small,
           Qt::AlignLeft | Qt::AlignTop, QuietColor);
    // The diagram area is inset 1 mm on each side, and 4.5 mm at the top to leave room for the
    // caption.
    const QRectF area = box.adjusted(c.mm(1), c.mm(4.5), -c.mm(1), -c.mm(1));
    // c.mm(25.4) is one inch in canvas units, so this is canvas units per screen pixel. For
    // example, if an inch were 600 units the scale would be 6.25.
    const double scale = c.mm(25.4) / ScreenDpi;
    painter.save();
    painter.translate(area.topLeft());
    painter.scale(scale, scale);
    QFont font = c.font(Style::Small);
    font.setPixelSize(PhasorTextPixels);
    painter.setFont(font);
    // The target rect is given in pixels (the area divided by the scale), so the scaled diagram
    // fills the area exactly. page.measurements is dereferenced here, which needs the caller to
    // have checked it.
    paintPhasors(painter, QRectF(0, 0, area.width() / scale, area.height() / scale),
                 phasorPicture(*page.measurements, page.findings, thresholds));
    // Restoring undoes the translate, scale and font, so later text is drawn in canvas units
    // again.
    painter.restore();
}

void wiringSection(ReportCanvas &c, const MeterReportPage &page)
{
    const std::optional<CheckSeverity> verdict = reportVerdict(page);
    // The diagram is drawn only when the page has both measurements and a verdict; without it the
    // block is a fixed 10 mm of text.
    const bool diagram = page.measurements && verdict;
    const QSizeF diagramSize(c.mm(DiagramWidthMm), c.mm(DiagramHeightMm));
    const double blockHeight = diagram ? diagramSize.height() : c.mm(10);
    // The heading goes where the verdict and its diagram fit under it.
    c.keepTogether(c.mm(15) + blockHeight);
    c.heading(translateText("接线判断"));
    // Once the heading is placed, the verdict block itself must fit on the same page.
    c.keepTogether(blockHeight);
    const double top = c.top();
    // With a diagram, the text column gives up the diagram's width plus a 4 mm gap.
    const double textWidth = c.width() - (diagram ? diagramSize.width() + c.mm(4) : 0);

    double y = top;
    // Each line is drawn at y and moves y down by its measured height plus 1 mm. The 20 mm rect
    // height is only a bound and does not decide the spacing.
    const auto line = [&](const QString &text) {
        c.text(QRectF(c.left(), y, textWidth, c.mm(20)), text, Style::Body);
        y += c.textHeight(text, textWidth, Style::Body) + c.mm(1);
    };
    const QString verdictText = reportVerdictText(page);
    const double verdictHeight = c.textHeight(verdictText, textWidth, Style::Title);
    c.text(QRectF(c.left(), y, textWidth, verdictHeight), verdictText, Style::Title,
           Qt::AlignLeft | Qt::AlignTop, verdict ? severityColor(*verdict) : QuietColor);
    y += verdictHeight + c.mm(1.5);
    if (verdict) {
        // Each comparison adds 0 or 1; a finding at Ok severity counts in neither total.
        int faults = 0, warnings = 0;
        for (const CheckFinding &f : page.findings) {
            faults += f.severity == CheckSeverity::Fault;
            warnings += f.severity == CheckSeverity::Warning;
        }
        line(translateText("故障 %1 项，告警 %2 项").arg(faults).arg(warnings));
    }
    if (page.ratios)
        line(translateText("电流倍率") + QStringLiteral(" %1    ").arg(page.ratios->current) +
             translateText("电压倍率") + QStringLiteral(" %1").arg(page.ratios->voltage));
    if (verdict && !page.loadPowerFactors.isEmpty())
        line(translateText("负载范围（功率因数）") + QStringLiteral(" ") + page.loadPowerFactors);
    // The diagram is placed against the right edge, level with the top of the verdict.
    if (diagram)
        phasorFrame(
            c, QRectF(QPointF(c.left() + c.width() - diagramSize.width(), top), diagramSize), page);
    // The canvas moves down by the block's fixed height plus 2 mm, not by y, because the lines
    // above were placed by hand.
    c.skip(blockHeight + c.mm(2));

    if (page.findings.isEmpty())
        return;
    ReportTable table;
    table.widths = {0.22, 0.1, 0.68};
    table.header =
        QStringList{translateText("检查项"), translateText("结果"), translateText("说明")};
    for (const CheckFinding &f : page.findings) {
        // Each finding's figures go in the row's note.
        table.rows << QStringList{f.id, severityText(f.severity), checkText(f)};
        table.notes << checkFiguresText(f);
    }
    table.color = [&page](int row, int column) {
        return column == 1 ? severityColor(page.findings.at(row).severity) : QColor();
    };
    c.table(table);
}

void linkSection(ReportCanvas &c, const MeterReportPage &page)
{
    c.heading(translateText("通信统计"));
    const AddressStatistics &s = page.link.counts;
    const double median = page.link.medianRoundTripMs;
    ReportTable table;
    table.widths = {0.13, 0.13, 0.13, 0.13, 0.22, 0.26};
    table.header =
        QStringList{translateText("请求"),           translateText("应答"),
                    translateText("超时"),           translateText("乱码应答"),
                    translateText("异常（按代码）"), translateText("往返时间中位数 (ms)")};
    // One row for this meter. A NaN median, as when no round trip was timed, shows "-"; otherwise
    // one decimal, so 12.34 becomes "12.3".
    table.rows << QStringList{QString::number(s.requests),
                              QString::number(s.answers),
                              QString::number(s.timeouts),
                              QString::number(s.garbled),
                              s.exceptionsText(),
                              std::isnan(median) ? QStringLiteral("-")
                                                 : QString::number(median, 'f', 1)};
    c.table(table);
}

void signatureSection(ReportCanvas &c, const CommissioningReport &report)
{
    const double height = c.mm(14);
    c.keepTogether(c.mm(6) + height);
    c.skip(c.mm(6));
    const double third = c.width() / 3;
    const QStringList labels = {translateText("操作员"), translateText("签名"),
                                translateText("日期")};
    const QStringList values = {orDash(report.operatorName), QString(), dateText(report.date)};
    // Three columns, each a third of the width less a 6 mm gap: the value sits on a rule 9 mm down
    // with its label under it. The signature value is empty, so the rule is left for a hand
    // signature.
    for (int i = 0; i < 3; ++i) {
        const double x = c.left() + i * third;
        const double lineY = c.top() + c.mm(9);
        c.text(QRectF(x, c.top(), third - c.mm(6), c.mm(8)), values.at(i), Style::Body,
               Qt::AlignLeft | Qt::AlignBottom);
        c.paint().setPen(QPen(QColor(0x40, 0x40, 0x40), c.mm(0.2)));
        c.paint().drawLine(QPointF(x, lineY), QPointF(x + third - c.mm(6), lineY));
        c.text(QRectF(x, lineY + c.mm(0.8), third - c.mm(6), c.mm(6)), labels.at(i), Style::Small,
               Qt::AlignLeft | Qt::AlignTop, QuietColor);
    }
    c.skip(height);
}

// Lays the page out on the writer; returns the number of pages it took.
int render(QPdfWriter &writer, const CommissioningReport &report, int index, int pageTotal)
{
    // The subject is worked out once; the canvas calls back with each page number to draw its
    // footer.
    const MeterReportPage &page = report.pages.at(index);
    const QString subject = pageSubject(report, page);
    ReportCanvas c(&writer, [&](ReportCanvas &canvas, int number) {
        drawFooter(canvas, number, pageTotal, subject);
    });
    // An inactive canvas yields 0 pages, which meterReportPdf takes as failure.
    if (!c.isActive())
        return 0;
    meterSection(c, report, page);
    settingsSection(c, page);
    // Four to a row: each kind's three phases and their average or total.
    quantitySection(c, translateText("测量值"), page.measurements, cycleQuantities(), 4);
    quantitySection(c, translateText("电能基数 (kWh)"), page.energy, energyQuantities(), 3);
    // How the reads went, beside what they read; the wiring verdict with its
    // diagram and findings then starts a page of its own on most meters.
    linkSection(c, page);
    wiringSection(c, page);
    signatureSection(c, report);
    // The layout is finished before the pages are counted, so the last page is included.
    c.finish();
    return c.pageCount();
}

QByteArray renderPdf(const CommissioningReport &report, int index, int pageTotal, int &pages)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    {
        // The writer lives in its own scope, so it is gone before the buffer's bytes are read
        // below.
        QPdfWriter writer(&buffer);
        writer.setPageSize(QPageSize(QPageSize::A4));
        // Zero margins leave all spacing to the canvas's own page area.
        writer.setPageMargins(QMarginsF());
        writer.setResolution(600);
        writer.setCreator(QStringLiteral("tm8215c"));
        writer.setTitle(translateText("调试报告") + QStringLiteral(" · ") +
                        pageSubject(report, report.pages.at(index)));
        pages = render(writer, report, index, pageTotal);
    }
    // The finished bytes are passed through mendPdfTextMap with the canvas's font families before
    // they are returned.
    return mendPdfTextMap(buffer.data(), ReportCanvas::fontFamilies());
}

} // namespace

QByteArray meterReportPdf(const CommissioningReport &report, int page)
{
    if (page < 0 || page >= report.pages.size())
        return QByteArray();
    // The footer says "page 1 of N": a first layout counts N.
    int pages = 0;
    // The first layout's bytes are thrown away. For example, if it takes 2 pages, the second pass
    // prints "page 1 of 2" and its own page count replaces the first.
    renderPdf(report, page, 0, pages);
    if (pages == 0)
        return QByteArray();
    return renderPdf(report, page, pages, pages);
}

bool writeMeterReportPdf(const QString &path, const CommissioningReport &report, int page,
                         QString *error)
{
    // An empty document means the page index was out of range or the canvas could not start.
    const QByteArray pdf = meterReportPdf(report, page);
    if (pdf.isEmpty()) {
        if (error)
            *error = translateText("无法生成 PDF");
        return false;
    }
    // writeWholeFile gives the result and any reason for failure.
    return writeWholeFile(path, pdf, error);
}
