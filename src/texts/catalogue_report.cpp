// The commissioning report's texts (its pages and its workbook), merged into
// the catalogue.
#include "tooltexts.h"

namespace {

// clang-format off
const CatalogueText texts[] = {
    // The page.
    {"调试报告", "Commissioning report"},
    {"站点", "Site"},
    {"线路", "Line"},
    {"名称", "Name"},
    {"位置", "Location"},
    {"日期", "Date"},
    {"操作员", "Operator"},
    {"签名", "Signature"},
    {"第 %1 页，共 %2 页", "page %1 of %2"},
    {"设置：应为与实际", "Settings: wanted and held"},
    {"状态", "State"},
    {"站点文件未要求任何设置", "the site file asks for no setting"},
    {"报警上限", "Alarm upper limit"},
    {"报警下限", "Alarm lower limit"},
    {"报警延时 (s)", "Alarm delay (s)"},
    {"零值报警", "Zero-value alarm"},
    {"报警闪烁", "Alarm LED flash"},
    {"电能控制", "Energy control"},
    {"测量值", "Measurements"},
    {"电能基数 (kWh)", "Energy baseline (kWh)"},
    {"接线判断", "Wiring verdict"},
    {"相量图", "Phasor diagram"},
    {"通信统计", "Link statistics"},
    {"无法生成 PDF", "cannot draw the PDF"},
    // tm8215c-cli site report.
    {"缺少 --out：请指定报告的文件夹", "missing --out: name the folder for the report"},
    {"读取站点以编写报告", "site report, reading"},
    // The workbook.
    {"%1（应为）", "%1 (wanted)"},
    {"%1（现为）", "%1 (held)"},
};
// clang-format on

} // namespace

const CatalogueSection reportTexts = catalogueSection(texts);
