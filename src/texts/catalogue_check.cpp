// The wiring check's texts (findings, severities, thresholds and the
// command's report), merged into the catalogue.
#include "tooltexts.h"

namespace {

// clang-format off
const CatalogueText texts[] = {
    // Findings: what each check says when all is well and when it is not.
    {"各相均有电压", "voltage present on every phase"},
    {"%1相无电压或电压过低：检查电压线、熔断器和电压互感器", "no or too little voltage on phase %1: check its voltage wire, fuse and PT"},
    {"三相电压平衡", "phase voltages balanced"},
    {"电压不平衡：%1相偏离平均值最多", "voltage unbalance: phase %1 furthest from the mean"},
    {"线电压约为相电压的 1.73 倍", "line voltages 1.73 times the phase voltages"},
    {"%1相电压接反：线电压与相电压不成 1.73 倍", "voltage connection of phase %1 reversed: its line voltages are not 1.73 times the phase voltages"},
    {"线电压 %1 与相电压不成 1.73 倍", "line voltages %1 not 1.73 times the phase voltages"},
    {"无缺相电流", "no phase without current beside loaded ones"},
    {"%1相无电流而其他相有电流：电流互感器开路或未接好，或该相无负载", "no current on phase %1 while the others carry current: CT open or not connected, or no load on that phase"},
    {"三相电流平衡", "phase currents balanced"},
    {"电流不平衡：%1相偏离平均值最多", "current unbalance: phase %1 furthest from the mean"},
    {"各相有功功率方向一致", "active power flows the same way on every loaded phase"},
    {"未判断：有电流互感器接错相", "not judged: a CT is on the wrong phase"},
    {"%1相电流互感器接反：有功功率与其他相方向相反", "CT of phase %1 reversed: its active power runs against the other phases"},
    {"有功功率并非各相均为负", "active power not negative on every phase"},
    {"各相有功功率均为负：正在向电网送电，或全部电流互感器接反", "active power negative on every phase: exporting, or every CT reversed"},
    {"各相功率因数相近", "power factors of the loaded phases alike"},
    {"%1相功率因数与其他相相差很大：电流互感器接错相", "power factor of phase %1 far from the others: CT on the wrong phase"},
    {"总功率等于各相之和，视在功率等于电压乘电流", "totals equal the phase sums, apparent power equals voltage times current"},
    {"仪表数据不一致：%1（变比设置错误或仪表故障）", "the meter's values do not add up: %1 (wrong ratio setting or faulty meter)"},
    {"频率正常", "frequency normal"},
    {"无电压，未检查频率", "no voltage: frequency not checked"},
    {"频率超出 %1–%2 Hz：仪表测到的不是电网电压？", "frequency outside %1-%2 Hz: is the meter measuring the mains?"},
    {"频率偏离 %1 Hz 过多", "frequency too far from %1 Hz"},
    {"未判断：有电压的相少于两相", "not judged: fewer than two phases with voltage"},
    {"各相均无负载", "no load on any phase"},
    {"未判断：带负载的相少于两相", "not judged: fewer than two loaded phases"},
    {"未判断：电压正常且带负载的相少于两相", "not judged: fewer than two loaded phases with a sound voltage"},
    {"未判断：没有电压正常且带负载的相", "not judged: no loaded phase with a sound voltage"},
    {"正常", "ok"},
    {"告警", "warning"},
    {"故障", "fault"},
    // Thresholds.
    {"阈值 %1 的值“%2”无效：应为 %3 到 %4 之间的数", "invalid value '%2' for threshold %1: expected a number from %3 to %4"},
    {"未知的阈值“%1”：应为 名称=值，名称为 %2", "unknown threshold '%1': expected NAME=VALUE, NAME one of %2"},
    {"pf_low 不能大于 pf_high", "pf_low must not be above pf_high"},
    {"frequency_min_hz 应小于 frequency_max_hz", "frequency_min_hz must be below frequency_max_hz"},
    // tm8215c-cli check.
    {"应为 1 到 1000 之间的整数", "expected a whole number from 1 to 1000"},
    {"检查项", "Check"},
    {"结果", "Result"},
    {"说明", "Finding"},
    {"地址 %1 接线检查：电流倍率 %2，电压倍率 %3，判断周期 %4", "Wiring check of address %1: CT ratio %2, PT ratio %3, cycles judged: %4"},
    {"故障 %1 项，告警 %2 项", "faults: %1, warnings: %2"},
};
// clang-format on

} // namespace

const CatalogueSection wiringCheckTexts = catalogueSection(texts);
