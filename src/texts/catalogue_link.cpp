// The texts of the link to gateways (Modbus TCP and RTU over TCP), merged
// into the catalogue.
#include "tooltexts.h"

namespace {

// clang-format off
const CatalogueText texts[] = {
    {"网关地址无效：%1（%2）", "Invalid gateway address: %1 (%2)"},
    {"无法连接网关 %1：%2", "Cannot connect to gateway %1: %2"},
};
// clang-format on

} // namespace

const CatalogueSection linkTexts = catalogueSection(texts);
