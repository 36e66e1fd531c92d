// The texts of the window's tool windows (wiring check, trend, finding meters,
// link statistics and frames), merged into the catalogue.
#include "tooltexts.h"

namespace {

// clang-format off
const CatalogueText texts[] = {
    // The entries the views' right-click menus add.
    {"接线检查…", "Wiring check..."},
    {"查找仪表…", "Find meters..."},
    {"通信统计与报文…", "Link statistics and frames..."},
    {"%1 的趋势…", "Trend of %1..."},
    // Wiring check.
    {"接线检查 - 地址 %1", "Wiring check - address %1"},
    {"负载范围（功率因数）", "Load range (PF)"},
    {"复制报告", "Copy report"},
    {"保存报告…", "Save report..."},
    {"尚未判断", "not judged yet"},
    {"仪表未应答", "the meter did not answer"},
    {"仪表拒绝了读取", "the meter refused the read"},
    {"地址 %1 的接线判断：判断时间 %2，电流倍率 %3，电压倍率 %4", "verdict on address %1: cycle judged at %2, current ratio %3, voltage ratio %4"},
    {"JSON 文件 (*.json)", "JSON files (*.json)"},
    // The names of the checks, by id.
    {"电压缺相", "voltage missing"},
    {"电压不平衡", "voltage unbalance"},
    {"电压接反", "voltage reversed"},
    {"电流缺相", "current missing"},
    {"电流不平衡", "current unbalance"},
    {"电流互感器反向", "CT reversed"},
    {"各相功率均为负", "all power negative"},
    {"电流互感器错相", "CT on wrong phase"},
    {"仪表数据一致性", "meter consistency"},
    {"电网频率", "mains frequency"},
    // The figures the check computes.
    {"相电压中位数", "median phase voltage"},
    {"缺相限值", "missing below"},
    {"电压不平衡度", "voltage unbalance"},
    {"空载限值", "unloaded below"},
    {"电流不平衡度", "current unbalance"},
    {"额定频率", "nominal frequency"},
    {"频率偏差", "frequency deviation"},
    {"负载角下限", "load angle from"},
    {"负载角上限", "load angle to"},
    {"单相负载带下限", "load band from"},
    {"单相负载带上限", "load band to"},
    {"%1 线电压与相电压之比", "%1 line-to-phase ratio"},
    // The phasor diagram's legend.
    {"未判断", "not judged"},
    {"阴影：负载范围", "shaded: load range"},
    {"相序假定为 A-B-C：仪表只测电压的大小，不测相位", "sequence A-B-C assumed: the meter reads the voltages' magnitudes, not their angles"},
    // Trend of a quantity.
    {"%1 的趋势", "Trend of %1"},
    {"跟随最新", "Follow newest"},
    {"全部", "All"},
    {"保存为 PNG…", "Save as PNG..."},
    {"保存为 CSV…", "Save as CSV..."},
    {"PNG 图片 (*.png)", "PNG images (*.png)"},
    {"CSV 文件 (*.csv)", "CSV files (*.csv)"},
    // Find meters.
    {"查找仪表", "Find meters"},
    {"地址范围", "Addresses"},
    {"开始查找", "Start"},
    {"取消", "Cancel"},
    {"已连接：请先断开设备再查找仪表", "Connected: disconnect first to find meters."},
    {"请选择地址范围和至少一个波特率", "Choose an address range and at least one baud rate."},
    {"找到 %1 台仪表", "%1 meter(s) found"},
    {"已取消", "Cancelled."},
    {"无法打开串口 %1", "cannot open serial port %1"},
    // Link statistics and frames.
    {"通信统计与报文", "Link statistics and frames"},
    {"请求", "Requests"},
    {"应答", "Answers"},
    {"超时", "Timeouts"},
    {"乱码应答", "Garbled"},
    {"异常（按代码）", "Exceptions (by code)"},
    {"最后应答", "Last answer"},
    {"往返时间中位数 (ms)", "Median round trip (ms)"},
    {"暂停", "Pause"},
    {"清空", "Clear"},
    {"复制", "Copy"},
    {"方向", "Direction"},
    {"报文", "Frame"},
    {"解析", "Decoded"},
    {"发送", "TX"},
    {"接收", "RX"},
    {"无法解析（长度或校验错误）", "not decoded (length or CRC wrong)"},
    {"地址 %1，功能 0x%2 异常 0x%3", "address %1, function 0x%2, exception 0x%3"},
    {"地址 %1，读寄存器 0x%2 起 %3 个", "address %1, read %3 registers from 0x%2"},
    {"地址 %1，读应答 %2 个寄存器", "address %1, answer with %2 registers"},
    {"地址 %1，写寄存器 0x%2 起 %3 个", "address %1, write %3 registers from 0x%2"},
    {"地址 %1，写入确认 0x%2 起 %3 个", "address %1, write of %3 registers from 0x%2 confirmed"},
    {"地址 %1，功能 0x%2", "address %1, function 0x%2"},
};
// clang-format on

} // namespace

// The file-dialog entries keep their patterns, such as (*.json), unchanged in English, because
// Qt's file dialogs read the extensions from the parentheses of the filter text, so a translated
// filter still selects the same files. Texts with and without the trailing …, such as 查找仪表… and
// 查找仪表, are different keys, each with its own English form. Like the other sections, this one
// points into the array above and takes its count from the array's length. It is merged after the
// window's own texts, so a key shared with them would take this file's English form.
const CatalogueSection windowToolTexts = catalogueSection(texts);
