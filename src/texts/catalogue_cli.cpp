// The command line's texts, merged into the catalogue.
#include "tooltexts.h"

namespace {

// clang-format off
const CatalogueText texts[] = {
    {"%1 的值“%2”无效：%3", "invalid value '%2' for %1: %3"},
    {"应为 en 或 zh", "expected en or zh"},
    {"应为以下之一：%1", "expected one of %1"},
    {"应为 %1 或 all", "expected %1 or all"},
    {"应为 1200 到 921600 之间的波特率", "expected a baud rate from 1200 to 921600"},
    {"应为 1200 到 921600 之间不重复的波特率", "expected distinct baud rates from 1200 to 921600"},
    {"应为 1 到 247 之间不重复的地址或范围", "expected distinct addresses or ranges from 1 to 247"},
    {"应为 1 到 60000 之间的毫秒数", "expected milliseconds from 1 to 60000"},
    {"应为 0 到 86400 之间的秒数", "expected seconds from 0 to 86400"},
    {"应为 0.001 到 31536000 之间的秒数", "expected seconds from 0.001 to 31536000"},
    {"应为 0 到 9999 之间的整数", "expected a whole number from 0 to 9999"},
    {"应为 0、1、on 或 off", "expected 0, 1, on or off"},
    {"应为 stop、start 或 clear", "expected stop, start or clear"},
    {"应为不小于 0 的数（报警关闭时不使用，写入 0）", "expected a number not below 0 (not used with the alarm off; 0 is written)"},
    {"应为正整数", "expected a positive whole number"},
    {"缺少 --port：请指定串口", "missing --port: name the serial port"},
    {"这是普通文件，不是串口", "a regular file, not a serial port"},
    {"多余的参数：%1", "unexpected argument: %1"},
    {"未知命令：%1（见 tm8215c-cli --help）", "unknown command: %1 (see tm8215c-cli --help)"},
    {"set %1 需要 %2 个参数", "set %1 takes %2 arguments"},
    {"缺少要设置的项目：%1", "missing what to set: %1"},
    {"写入仪表需要 --yes；未发送任何数据", "writing to the meter needs --yes; nothing was sent"},
    {"写入已确认，但回读失败：%1", "the meter confirmed the write, but the read-back failed: %1"},
    {"回读与写入不符：仪表现为 %1", "the read-back differs from what was written: the meter holds %1"},
    {"地址 %1：仪表以异常码 0x%2 拒绝了寄存器 0x%3 的请求", "address %1: the meter refused the request for register 0x%3 with exception code 0x%2"},
    {"地址 %1：寄存器 0x%2 的请求无应答", "address %1: no answer to the request for register 0x%2"},
    {"地址 %1：寄存器 0x%2 的应答无效（乱码或校验错误）", "address %1: no valid answer to the request for register 0x%2 (garbled or bad CRC)"},
    {"地址 %1", "address %1"},
    {"合计", "total"},
    {"%1：请求 %2，应答 %3，超时 %4，乱码 %5，异常 %6%7，未发出 %8", "%1: requests %2, answers %3, timeouts %4, garbled %5, exceptions %6%7, not sent %8"},
    {"倍率", "Ratios"},
    {"平均/总计", "Avg/Total"},
    {"波特率", "Baud"},
    {"型号", "Model"},
    {"软件版本", "Software"},
    {"硬件版本", "Hardware"},
    {"规约版本", "Protocol"},
    {"扫描 %1 波特：地址 %2/%3，已找到 %4", "scanning at %1 baud: address %2/%3, %4 found"},
    {"扫描网关：地址 %1/%2，已找到 %3", "scanning through the gateway: address %1/%2, %3 found"},
    {"经网关查找时不使用 --bauds", "--bauds is not used through a gateway"},
    {"无法打开文件 %1：%2", "cannot open %1: %2"},
    {"无法写入文件 %1：%2", "cannot write %1: %2"},
    {"无法写入文件 %1", "cannot write %1"},
    {"%1 已有其他表头的数据，不会追加或覆盖", "%1 holds rows under another header; not appended to, not overwritten"},
    {"采样 %1 个，跳过 %2 次，超出周期 %3 轮，用时 %4 秒", "samples: %1, skipped: %2, overruns: %3, time: %4 s"},
    {"%1 的最后一行不完整（%2 字节，上次运行中断所致），已删除", "%1: dropped its incomplete last row (%2 bytes, left by an interrupted run)"},
    {"没有仪表应答", "no meter answered"},
};
// clang-format on

} // namespace

// The section only points at the array above and takes its length from the array's type, so adding
// or removing an entry needs no count kept by hand. The array lives for the whole run, so the
// pointer stays valid wherever the section is copied. A const at namespace scope would have
// internal linkage; the extern declaration in tooltexts.h, included first, lets toolTextSections
// reach it. Placeholders keep their numbers across languages, so the English may reorder them:
// arg(5).arg("02").arg("0100") fills the refusal text as "address 5: the meter refused the request
// for register 0x0100 with exception code 0x02".
const CatalogueSection commandLineTexts = catalogueSection(texts);
