// The texts the main window shows beyond the 258 of its own catalogue: what it
// says where those have no fitting text, merged into the catalogue.
#include "tooltexts.h"

namespace {

// clang-format off
const CatalogueText texts[] = {
    // The status bar while polling: a request that is not the cycle's own
    // timed out, and nothing was skipped for it.
    {"地址 %1 请求超时", "Address %1: request timed out"},
    // Connected through a gateway, where the baud box is not used.
    {"已连接网关 %1（地址：%2，经网关不使用波特率）",
     "Connected to gateway %1 (address: %2; the baud rate is not used through a gateway)"},
};
// clang-format on

} // namespace

const CatalogueSection windowStatusTexts = catalogueSection(texts);
