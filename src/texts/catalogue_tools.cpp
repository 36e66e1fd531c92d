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
    {"判断时间 %1，电流倍率 %2，电压倍率 %3", "cycle judged at %1, current ratio %2, voltage ratio %3"},
    {"JSON 文件 (*.json)", "JSON files (*.json)"},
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
    {"%1（另有 %2 字节已丢弃）", "%1 (%2 more bytes dropped)"},
    {"地址 %1，功能 0x%2 异常 0x%3", "address %1, function 0x%2, exception 0x%3"},
    {"地址 %1，读寄存器 0x%2 起 %3 个", "address %1, read %3 registers from 0x%2"},
    {"地址 %1，读应答 %2 个寄存器", "address %1, answer with %2 registers"},
    {"地址 %1，写寄存器 0x%2 起 %3 个", "address %1, write %3 registers from 0x%2"},
    {"地址 %1，写入确认 0x%2 起 %3 个", "address %1, write of %3 registers from 0x%2 confirmed"},
    {"地址 %1，功能 0x%2", "address %1, function 0x%2"},
};
// clang-format on

} // namespace

const CatalogueSection windowToolTexts = catalogueSection(texts);
