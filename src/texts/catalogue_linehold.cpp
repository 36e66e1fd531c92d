// The texts of the main window while a tool window holds its line (a scan
// for meters), merged into the catalogue.
#include "tooltexts.h"

namespace {

// clang-format off
const CatalogueText texts[] = {
    // The status bar while Connect waits for the scan.
    {"查找仪表正在使用此线路：查找结束或取消后才能连接",
     "Find meters is using the line: connect once the scan has ended or been cancelled."},
};
// clang-format on

} // namespace

const CatalogueSection lineHoldTexts = catalogueSection(texts);
