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
    // The site operations and tm8215c-cli site.
    {"仪表报告的身份与站点文件不符（%1），未写入", "the meter reports another identity than the site file (%1); not written"},
    {"回读与写入不符", "the read-back differs from what was written"},
    {"与站点文件一致", "matches the site file"},
    {"与站点文件不符", "differs from the site file"},
    {"与站点文件不符，读取不完整", "differs from the site file; not read in full"},
    {"读取不完整", "not read in full"},
    {"无应答", "silent"},
    {"未检查", "not checked"},
    {"一致", "matches"},
    {"不符", "differs"},
    {"未读取", "not read"},
    {"接线：未判断（测量值或倍率未读到）", "wiring: not judged (measurements or ratios not read)"},
    {"接线：%1（负载范围 %2）", "wiring: %1 (load range %2)"},
    {"身份：%1，软件 %2，硬件 %3，规约 %4", "identity: %1, software %2, hardware %3, protocol %4"},
    {"设置项", "setting"},
    {"应为", "wanted"},
    {"现为", "held"},
    {"站点“%1”（%2），检查于 %3", "site \"%1\" (%2), checked %3"},
    {"%1 台仪表：一致 %2，不符 %3，无应答 %4，读取不完整 %5，未检查 %6；接线故障 %7", "%1 meters: %2 match, %3 differ, %4 silent, %5 not read in full, %6 not checked; wiring faults: %7"},
    {"%1：第 %2/%3 台仪表", "%1: meter %2 of %3"},
    {"检查站点", "site check"},
    {"读取站点", "site apply, reading"},
    {"写入站点", "site apply, writing"},
    {"缺少站点文件 FILE", "missing the site FILE"},
    {"未知的 site 子命令：%1（见 tm8215c-cli site --help）", "unknown site subcommand: %1 (see tm8215c-cli site --help)"},
    {"回读", "read back"},
    {"未处理", "not reached"},
    {"未写入", "not written"},
    {"已符合站点文件，无需写入", "holds what the site file wants; nothing to write"},
    {"待写入", "to write"},
    {"已写入并回读", "written and read back"},
    {"已停止，其余设置未写入", "stopped; its other settings not written"},
    {"未写入：%1", "not written: %1"},
    {"%1 台仪表：待写入 %2 台（%3 项设置），无需写入 %4，未写入 %5，未处理 %6", "%1 meters: %2 to write (%3 settings), %4 holding the file already, %5 not written, %6 not reached"},
    {"%1 台仪表：已写入 %2，无需写入 %3，停止 %4，未写入 %5，未处理 %6", "%1 meters: %2 written, %3 holding the file already, %4 stopped, %5 not written, %6 not reached"},
    {"站点“%1”（%2）的写入计划；未写入任何数据（加 --yes 写入）", "the writes site \"%1\" (%2) needs; nothing written (--yes writes them)"},
    {"站点“%1”（%2）：写入并回读，日志 %3", "site \"%1\" (%2): written and read back, journal %3"},
    {"地址 %1 无应答，未写入站点文件", "no answer from address %1: left out of the site file"},
    {"地址 %1 均无应答，未写入站点文件", "no answer from addresses %1: left out of the site file"},
    {"地址 %1 未读全，未写入站点文件：%2", "address %1 not read in full, left out of the site file: %2"},
    // The journal of writes.
    {"无法写入日志 %1：%2", "cannot write the journal %1: %2"},
};
// clang-format on

} // namespace

// Lookup is by the whole text, so a short key such as 应为 matches only when exactly that text is
// shown, never the longer texts that begin with it. Each near-twin here, such as 未写入 and 未写入：%1,
// or 地址 %1 无应答 and 地址 %1 均无应答, needs its own entry. Keys must match what the code passes character
// for character, escaped quotes and full-width punctuation included, or the Chinese text is shown
// in English mode. This section is merged after the window's own texts, so an entry with the same
// Chinese text would replace the window's English form.
const CatalogueSection siteTexts = catalogueSection(texts);
