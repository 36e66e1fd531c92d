// The site file's texts: what the reader says of a mistake, and the journal.
#include "tooltexts.h"

namespace {

// clang-format off
const CatalogueText texts[] = {
    // Reading a site file.
    {"%1 超出范围：应为 %2 到 %3 之间的整数", "%1 out of range: expected a whole number from %2 to %3"},
    {"仪表缺少 address", "meter without an address"},
    {"地址 %1 在这条线路上出现了两次", "address %1 appears twice on this line"},
    {"应为 \"start\" 或 \"stop\"（清零不是一种状态）", "expected \"start\" or \"stop\" (a clear is not a state)"},
    {"应为 true 或 false", "expected true or false"},
    {"应为字符串", "expected a string"},
    {"应为数值", "expected a number"},
    {"应为整数", "expected a whole number"},
    {"应为有限的数值", "expected a finite number"},
    {"应为表", "expected a table"},
    {"报警限值需要同时给出 alarm.parameter", "alarm limits need alarm.parameter"},
    {"未知的键", "unknown key"},
    {"站点文件缺少 name", "the site file has no name"},
    {"站点文件至少需要一条线路 [[line]]", "a site file needs at least one [[line]]"},
    {"端口 %1 已属于另一条线路（%2）", "port %1 belongs to another line already (%2)"},
    {"端口不能为空", "the port must not be empty"},
    {"线路缺少 port", "line without a port"},
    {"线路至少需要一台仪表 [[line.meter]]", "a line needs at least one [[line.meter]]"},
    {"无法读取文件：%1", "cannot read the file: %1"},
    // The journal of writes.
    {"无法写入日志 %1：%2", "cannot write the journal %1: %2"},
};
// clang-format on

} // namespace

const CatalogueSection siteTexts = catalogueSection(texts);
