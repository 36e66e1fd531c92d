// The texts of the link to gateways (Modbus TCP and RTU over TCP), merged
// into the catalogue.
#include "tooltexts.h"

namespace {

// clang-format off
const CatalogueText texts[] = {
    {"网关地址无效：%1（%2）", "Invalid gateway address: %1 (%2)"},
    {"无法连接网关：%1", "Cannot connect to the gateway: %1"},
    {"不是有效的地址", "not a valid address"},
    {"缺少主机", "no host"},
    {"协议名之后只能是 主机:端口", "only HOST:PORT may follow the scheme"},
    {"rtu+tcp 需要端口", "rtu+tcp needs a port"},
    {"端口应为 1 到 65535", "the port must be 1-65535"},
};
// clang-format on

} // namespace

const CatalogueSection linkTexts = catalogueSection(texts);
